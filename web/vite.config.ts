import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { defineConfig, type Plugin } from "vitest/config";

import { licenceNotices } from "./buildtools/licenses.ts";
import { withImageInputMetadata } from "./buildtools/tflite-metadata.ts";
import { VENDOR_VERSIONS } from "./imaging/vendor.ts";

// One Node.js builds and tests the interface on every machine (scripts/node-env pins it): a
// build or a test run under another one stops here rather than pass by luck.
const pinnedNode = /^VORN_NODE_PINNED=(.+)$/m.exec(readFileSync(new URL("../scripts/node-env", import.meta.url), "utf8"))?.[1];
if (process.version !== `v${pinnedNode}`) {
  throw new Error(`The interface builds and tests on Node.js ${pinnedNode}, not ${process.version}: ` +
    "run it through scripts/test, or `source scripts/node-env` in this shell first (scripts/setup installs it).");
}

// The build output lands in the CMake build tree; the host embeds it.
const outDir = process.env.VORN_WEB_OUT ?? "dist";

// Test builds bundle the scripted test engine and add entry points that end-to-end tests
// load; the shipped interface has none of it.
const testBuild = process.env.VORN_TEST_BUILD === "1";
// The imaging kernels (WebAssembly) are built by CMake before the web build.
const kernelsDir = process.env.VORN_KERNELS_DIR ?? path.resolve(import.meta.dirname, "../build-test/web-kernels");

// Library files loaded at run time, served under /vendor/<package>@<version>/ as they are; the
// versions are the interface's own table, so the paths it asks for are the paths served.
const vendor = (pkg: keyof typeof VENDOR_VERSIONS): string => `vendor/${pkg}@${VENDOR_VERSIONS[pkg]}`;
const VENDOR_FILES: readonly [string, string][] = [
  ["libheif-js/libheif-wasm/libheif.wasm", `${vendor("libheif-js")}/libheif.wasm`],
  ["@jsquash/webp/codec/enc/webp_enc.wasm", `${vendor("@jsquash/webp")}/webp_enc.wasm`],
  ["@jsquash/webp/codec/enc/webp_enc_simd.wasm", `${vendor("@jsquash/webp")}/webp_enc_simd.wasm`],
  ["@jsquash/webp/codec/dec/webp_dec.wasm", `${vendor("@jsquash/webp")}/webp_dec.wasm`],
  ["pdfjs-dist/build/pdf.worker.min.mjs", `${vendor("pdfjs-dist")}/pdf.worker.min.mjs`],
  ...folderFiles("pdfjs-dist/cmaps", `${vendor("pdfjs-dist")}/cmaps`),
  ...folderFiles("pdfjs-dist/standard_fonts", `${vendor("pdfjs-dist")}/standard_fonts`),
  ...folderFiles("pdfjs-dist/wasm", `${vendor("pdfjs-dist")}/wasm`),
  ...folderFiles("pdfjs-dist/iccs", `${vendor("pdfjs-dist")}/iccs`),
  ["zxing-wasm/dist/reader/zxing_reader.wasm", `${vendor("zxing-wasm")}/zxing_reader.wasm`],
  ["@mediapipe/tasks-vision/wasm/vision_wasm_internal.js", `${vendor("@mediapipe/tasks-vision")}/wasm/vision_wasm_internal.js`],
  ["@mediapipe/tasks-vision/wasm/vision_wasm_internal.wasm", `${vendor("@mediapipe/tasks-vision")}/wasm/vision_wasm_internal.wasm`],
];

// The face and person models, published without the input metadata the vision runtime requires,
// gain it here (RGB input; the normalisation each model was trained with).
const VISION_MODELS: readonly { from: string; fileName: string; mean: number; std: number }[] = [
  {
    from: "@mediapipe/face_detection/face_detection_short_range.tflite",
    fileName: "vendor-static/mediapipe/blaze_face_short_range.float16.v1.tflite",
    mean: 127.5,
    std: 127.5,
  },
  {
    from: "@mediapipe/selfie_segmentation/selfie_segmentation.tflite",
    fileName: "vendor-static/mediapipe/selfie_segmenter.float16.v1.tflite",
    mean: 0,
    std: 255,
  },
];

// The typed-signature face: the italic Newsreader in its three subsets, under /assets/ where
// the style sheet's @font-face rules name them. Copied as files, so its licence is added by hand.
const FONT_PACKAGE = "@fontsource-variable/newsreader";
const FONT_FILES: readonly [string, string][] = ["latin", "latin-ext", "vietnamese"].map((subset) => [
  `${FONT_PACKAGE}/files/newsreader-${subset}-wght-italic.woff2`,
  `assets/newsreader-${subset}-wght-italic.woff2`,
]);
const licences = licenceNotices(
  ["@mediapipe/face_detection", "@mediapipe/selfie_segmentation", "@mediapipe/tasks-vision", "zxing-wasm", FONT_PACKAGE].map((name) =>
    path.join(import.meta.dirname, "node_modules", name),
  ),
);

/** Every file of a package folder, served under `to` with its own name. */
function folderFiles(from: string, to: string): [string, string][] {
  return readdirSync(path.join(import.meta.dirname, "node_modules", from))
    .sort()
    .map((name) => [`${from}/${name}`, `${to}/${name}`]);
}

function vendorFiles(): Plugin {
  return {
    name: "vorn-vendor-files",
    apply: "build",
    generateBundle() {
      for (const [from, fileName] of [...VENDOR_FILES, ...FONT_FILES]) {
        this.emitFile({ type: "asset", fileName, source: readFileSync(path.join(import.meta.dirname, "node_modules", from)) });
      }
      for (const { from, fileName, mean, std } of VISION_MODELS) {
        const model = new Uint8Array(readFileSync(path.join(import.meta.dirname, "node_modules", from)));
        const source = withImageInputMetadata(model, { name: path.basename(fileName, ".tflite"), mean: [mean], std: [std] });
        this.emitFile({ type: "asset", fileName, source });
      }
    },
  };
}

// The WebP codecs' glue names its wasm next to itself for the case without `locateFile`; the
// interface always passes one (the /vendor/ copy), so that reference would only ship a second,
// unused copy under /assets/.
const WEBP_GLUE = /@jsquash[\\/]webp[\\/]codec[\\/](enc[\\/]webp_enc(_simd)?|dec[\\/]webp_dec)\.js$/;
function webpGlueWithoutAssetCopy(): Plugin {
  return {
    name: "vorn-webp-glue",
    enforce: "pre",
    apply: "build",
    transform(code, id) {
      if (!WEBP_GLUE.test(id)) return null;
      const replaced = code.replace(/new URL\("(webp_(?:enc(?:_simd)?|dec)\.wasm)",\s*import\.meta\.url\)\.href/g, '"$1"');
      if (replaced === code) this.error("the WebP codec's wasm reference changed; update vorn-webp-glue");
      return { code: replaced, map: null };
    },
  };
}

// A chunk of a worker that imports back from the worker's own file makes the web view evaluate
// that file a second time in the same worker: every module state (wasm instances, buffers) twice.
function workerChunksApartFromEntry(): Plugin {
  return {
    name: "vorn-worker-chunks-apart",
    generateBundle(_options, bundle) {
      const chunks = Object.values(bundle).filter((item) => item.type === "chunk");
      const entries = new Set(chunks.filter((chunk) => chunk.isEntry).map((chunk) => chunk.fileName));
      for (const chunk of chunks) {
        const back = chunk.isEntry ? [] : chunk.imports.filter((name) => entries.has(name));
        if (back.length > 0) this.error(`worker chunk ${chunk.fileName} imports the worker entry ${back.join(", ")}; import it statically there`);
      }
    },
  };
}

// The entry's own imports are named in the page, so the web view fetches them beside the entry
// instead of only once it has parsed it (and then their imports in a third round).
function entryImportsPreloaded(): Plugin {
  return {
    name: "vorn-entry-imports-preloaded",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, { bundle, chunk }) {
        if (!bundle || !chunk) return [];
        const files = new Set<string>();
        const visit = (fileName: string) => {
          for (const name of (bundle[fileName] as { imports?: string[] } | undefined)?.imports ?? []) {
            if (files.has(name)) continue;
            files.add(name);
            visit(name);
          }
        };
        visit(chunk.fileName);
        return [...files].map((name) => ({
          tag: "link",
          attrs: { rel: "modulepreload", crossorigin: true, href: `/${name}` },
          injectTo: "head" as const,
        }));
      },
    },
  };
}

// A test file that mocks a module, replaces a global or leaves a module's state changed says so
// on a line of its own, "// own-modules: <why>", and gets a module graph of its own. A file that
// mocks or replaces without that line stops the run here, so the rule cannot be missed.
const OWN_MODULES = /^\/\/ own-modules: \S/m;
const CHANGES_ITS_WORLD = /\bvi\.(mock|doMock|stubGlobal|stubEnv)\(|\bglobalThis\.\w+ *=[^=]|defineProperty\((globalThis|navigator|window)\b/;
function testFilesWithOwnModules(): string[] {
  const found: string[] = [];
  const walk = (dir: string): void => {
    for (const entry of readdirSync(path.join(import.meta.dirname, dir), { withFileTypes: true })) {
      const name = path.posix.join(dir, entry.name);
      if (entry.isDirectory()) {
        if (!["node_modules", "dist", "vendor", "e2e"].includes(entry.name) && !entry.name.startsWith(".")) walk(name);
      } else if (/\.test\.tsx?$/.test(entry.name)) {
        const text = readFileSync(path.join(import.meta.dirname, name), "utf8");
        if (OWN_MODULES.test(text)) found.push(name);
        else if (CHANGES_ITS_WORLD.test(text)) {
          throw new Error(`${name} mocks a module or replaces a global: give it the line "// own-modules: <why>" (see CONTRIBUTING.md).`);
        }
      }
    }
  };
  walk("");
  return found.sort();
}
// Only a test run reads the test files; a build has no use for them.
const ownGraphFiles = process.env.VITEST ? testFilesWithOwnModules() : [];

export default defineConfig({
  root: import.meta.dirname,
  define: {
    __VORN_TEST_BUILD__: JSON.stringify(testBuild),
    __VORN_WEB_ORIGIN__: JSON.stringify(process.env.VORN_WEB_ORIGIN ?? "https://vornkits.app"),
  },
  base: "/",
  publicDir: "public",
  plugins: [licences.plugin, vendorFiles(), webpGlueWithoutAssetCopy(), entryImportsPreloaded()],
  resolve: { alias: { "vorn-kernels": kernelsDir } },
  worker: { format: "es", plugins: () => [licences.workerPlugin(), webpGlueWithoutAssetCopy(), workerChunksApartFromEntry()] },
  build: {
    outDir,
    emptyOutDir: true,
    target: "es2022",
    // The entry page must name exactly one module script and one style sheet; the preloads of
    // its imports are added by entryImportsPreloaded.
    modulePreload: false,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    reportCompressedSize: false,
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      // Keeps the test entry's exports; the page entry has none.
      preserveEntrySignatures: "exports-only",
      input: {
        index: path.join(import.meta.dirname, "index.html"),
        ...(testBuild ? { "test-hooks": path.join(import.meta.dirname, "testing/test-hooks.ts") } : {}),
      },
      output: {
        entryFileNames: (chunk) => (chunk.name === "test-hooks" ? "test-hooks.js" : "assets/[name]-[hash].js"),
      },
    },
  },
  test: {
    environment: "node",
    // The whole suite runs beside the native and end-to-end tests; a loaded machine is slow.
    testTimeout: 30_000,
    // A file marked "own-modules" gets a module graph of its own; the others share their
    // worker's, so pdf.js, pdf-lib and React are imported once, not once per file (about 40 % of
    // the suite's processor time).
    projects: [
      { extends: true, test: { name: "own", include: ownGraphFiles } },
      {
        extends: true,
        test: { name: "shared", isolate: false, include: ["**/*.test.ts", "**/*.test.tsx"], exclude: ["node_modules/**", "e2e/**", ...ownGraphFiles] },
      },
    ],
  },
});
