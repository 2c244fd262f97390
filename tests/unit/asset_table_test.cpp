/*
 * Checks how a request path becomes a served asset: the path is decoded to UTF-8 text, looked up
 * among brotli-packed records, replaced by a fallback page when nothing matches, and sent with a
 * MIME type and, for HTML, a policy header. The lookup and fallback tests run on a small table
 * packed in memory, where one stream can be cut short on purpose. Later tests read the table and
 * configuration compiled into the build and compare them with hashes computed here and with the
 * installed web packages, so they need the source tree on disk.
 */
#include "context/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "context/application_context.h"
#include "context/asset_serving.h"
#include "context/csp.h"

namespace vorn {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// n goes in as the buffer's capacity and comes back as the bytes written, so the buffer is cut to
// n; without that the padding would be stored as part of the stream.
std::vector<std::uint8_t> brotli(std::string_view s) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(s.size()) + 16);
  std::size_t n = out.size();
  BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, s.size(),
                        reinterpret_cast<const std::uint8_t*>(s.data()), &n, out.data());
  out.resize(n);
  return out;
}

// A small table built the way the generator builds the real one.
class FixtureTable {
 public:
  // The map yields keys in ascending order, so blob, records and keys line up by index. Records
  // start with an empty key and get the real one only when keys_ has stopped growing, since a
  // push_back can move the strings and leave a view of them dangling.
  explicit FixtureTable(const std::map<std::string, std::string>& files,
                        const std::string& damagedKey = "") {
    for (const auto& [key, content] : files) {
      auto packed = brotli(content);
      // Cut before the size is recorded, so the record covers exactly the bytes kept and the
      // entries after it stay whole.
      if (key == damagedKey) packed.resize(packed.size() / 2);  // stream ends early
      records_.push_back({"", blob_.size(), packed.size()});
      keys_.push_back(key);
      blob_.insert(blob_.end(), packed.begin(), packed.end());
    }
    for (std::size_t i = 0; i < records_.size(); ++i) records_[i].key = keys_[i];
    hashes_ = {"'sha256-AAAA'"};
    table_.emplace(blob_, records_, hashes_);
  }
  const AssetTable& table() const { return *table_; }

 private:
  std::vector<std::uint8_t> blob_;
  std::vector<std::string> keys_;
  std::vector<AssetRecord> records_;
  std::vector<std::string_view> hashes_;
  std::optional<AssetTable> table_;
};

// One name is U+FFFD itself, the replacement character, so a request such as /%FF.txt, whose byte
// cannot be decoded, has an entry to land on.
const std::map<std::string, std::string> kFiles = {
    {"/about.html", "<about>"},           {"/assets/index-abc.js", "export {};"},
    {"/docs/index.html", "<docs>"},       {"/file name.txt", "space"},
    {"/index.html", "<entry>"},           {"/\xC3\xA9t\xC3\xA9.txt", "summer"},
    {"/\xEF\xBF\xBD.txt", "replacement"}, {"/help.html", "<help>"},
};

// At most one slash goes from each end: "///" leaves "/", while "//" leaves nothing and so becomes
// index.html. Dot segments are not resolved; "../x" stays plain text for the key lookup.
TEST(RequestPath, Decoding) {
  const struct {
    std::string_view raw, decoded;
  } cases[] = {
      {"", "index.html"},
      {"/", "index.html"},
      {"/assets/a.js", "assets/a.js"},
      {"/assets/", "assets"},
      {"//", "index.html"},  // one slash off each end leaves nothing
      {"///", "/"},
      {"/file%20name.txt", "file name.txt"},
      {"/%C3%A9t%C3%A9.txt", "\xC3\xA9t\xC3\xA9.txt"},
      {"/%FF.txt", "\xEF\xBF\xBD.txt"},
      {"/%E2%82.txt", "\xEF\xBF\xBD.txt"},  // truncated sequence: one replacement
      {"/%zz", "%zz"},                      // not an escape
      {"/50%", "50%"},
      {"/%2e%2e/x", "../x"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeRequestPath(c.raw), c.decoded) << c.raw;
}

// A run of bytes that could still have become a character is replaced once, so F0 9F 98 gives one
// U+FFFD. C0 can start no character and A0 may not follow ED, so there each byte is replaced by
// itself: two and three marks.
TEST(RequestPath, Utf8LossyFollowsMaximalSubparts) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"abc", "abc"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong: each byte replaced
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},                          // truncated 4-byte sequence
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xE2\x82x", "\xEF\xBF\xBDx"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8Lossy(c.in), c.out);
}

TEST(AssetTable, ExactKeyLookupAndDamagedStreams) {
  FixtureTable fixture(kFiles, "/about.html");
  const auto& table = fixture.table();
  EXPECT_EQ(table.get("/index.html"), bytesOf("<entry>"));
  EXPECT_FALSE(table.get("/INDEX.html"));  // keys are case-sensitive
  EXPECT_FALSE(table.get("index.html"));
  EXPECT_FALSE(table.get("/about.html"));  // damaged counts as missing
  EXPECT_FALSE(brotliDecompress(bytesOf("not brotli at all")));
}

TEST(AssetServing, PathsAndFallbacks) {
  FixtureTable fixture(kFiles, "/about.html");
  SecurityPolicy policy{{{"script-src", "'self'"}}};
  const struct {
    std::string_view path, key;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/settings", "/index.html"},
      {"/assets/index-abc.js", "/assets/index-abc.js"},
      {"/assets/index-abc.js/", "/assets/index-abc.js"},
      {"/help", "/help.html"},  // a page named without its extension
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/about", "/index.html"},  // damaged entry falls through to the entry page
      {"/file%20name.txt", "/file name.txt"},
      {"/%C3%A9t%C3%A9.txt", "/\xC3\xA9t\xC3\xA9.txt"},
      {"/%FF.txt", "/\xEF\xBF\xBD.txt"},
      {"/Index.html", "/index.html"},  // reached only through the last fallback
      {"/%2e%2e/%2e%2e/etc/passwd", "/index.html"},
  };
  // The policy follows the key served, not the path asked for: /settings lands on /index.html and
  // so carries one, while a script or text file has none.
  for (const auto& c : cases) {
    const auto served = serveAsset(fixture.table(), policy, c.path);
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->key, c.key) << c.path;
    EXPECT_EQ(served->contentSecurityPolicy.has_value(), c.key.ends_with(".html")) << c.path;
  }
}

TEST(AssetServing, NothingWhenEvenTheEntryPageIsMissing) {
  FixtureTable fixture(std::map<std::string, std::string>{{"/a.js", "x"}});
  EXPECT_FALSE(serveAsset(fixture.table(), SecurityPolicy{}, "/nope"));
}

// The wasm and RIFF samples are given an explicit length, since a plain literal would end at the
// first NUL: 8 bytes for the wasm header, 16 for RIFF, size, WEBP and VP8. In /a.dir/file the dot
// belongs to the directory, so the name has no extension.
TEST(MimeTypes, SignatureThenExtension) {
  const struct {
    std::string_view key;
    std::string content;
    std::string_view mime;
  } cases[] = {
      {"/a.js", "export {}", "text/javascript"},
      {"/a.mjs", "export {}", "text/javascript"},
      {"/a.css", "a{}", "text/css"},
      {"/index.html", "<!doctype html>", "text/html"},
      {"/m.wasm", std::string("\0asm\1\0\0\0", 8), "application/wasm"},
      {"/m.bin", std::string("\0asm\1\0\0\0", 8), "application/wasm"},
      {"/p.webp", "\x89PNG\r\n\x1a\n....", "image/png"},  // content wins over a wrong name
      {"/p.png", std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "image/webp"},
      {"/f.woff2", "wOF2....", "font/woff2"},
      {"/licenses.txt", "MIT", "text/plain"},
      {"/vendor/x/LICENSE", "MIT", "application/octet-stream"},
      {"/cmaps/A.bcmap", "\x00\x01", "application/octet-stream"},
      {"/a.dir/file", "x", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> bytes(c.content.begin(), c.content.end());
    EXPECT_EQ(mimeTypeFor(c.key, bytes), c.mime) << c.key;
  }
}

TEST(PolicyHeader, AppendsEveryScriptHashToScriptSrcOnly) {
  FixtureTable fixture(kFiles);
  const auto policy = buildApplicationContext().policy;
  const std::string header = policyHeader(policy, fixture.table(), "/index.html");
  EXPECT_NE(header.find("script-src 'self' 'wasm-unsafe-eval' 'sha256-AAAA'"), std::string::npos)
      << header;
  // The closing "; " shows that no hash was added after 'unsafe-inline'; browsers ignore
  // 'unsafe-inline' once the same directive holds a hash.
  EXPECT_NE(header.find("style-src 'self' 'unsafe-inline'; "), std::string::npos) << header;
  EXPECT_NE(header.find("connect-src 'self' ipc: http://ipc.localhost data: blob:"),
            std::string::npos);
  EXPECT_EQ(std::count(header.begin(), header.end(), ';'), 11);  // twelve directives
}

// The real table of this build: every script is hashed, and each hash is of the bytes served.
TEST(BuiltinAssetTable, ScriptHashesMatchServedBytes) {
  ASSERT_EQ(sodium_init() >= 0, true);
  const AssetTable& table = builtinAssetTable();
  const auto hashes = table.scriptHashes("/index.html");
  std::size_t scripts = 0;
  for (const auto& record : table.records()) {
    const std::string key(record.key);
    const auto bytes = table.get(key);
    // Checked before the extension filter, so every record of the build must decompress, not just
    // the scripts.
    ASSERT_TRUE(bytes) << key;
    if (!key.ends_with(".js") && !key.ends_with(".mjs")) continue;
    ++scripts;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes->data(), bytes->size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    const std::string expr = "'sha256-" + std::string(b64) + "'";
    // 32 digest bytes make 44 base64 characters; with the 8 of 'sha256- and the closing quote that
    // is 53.
    EXPECT_EQ(expr.size(), 53u);
    EXPECT_NE(std::find(hashes.begin(), hashes.end(), expr), hashes.end()) << key;
  }
  // Finding each hash is not enough: a leftover hash of a script that is gone would show up here
  // as a count too many.
  EXPECT_EQ(scripts, hashes.size());
  EXPECT_GT(scripts, 0u);

  const auto served = serveAsset(table, buildApplicationContext().policy, "/");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->mimeType, "text/html");
  for (const auto& h : hashes) EXPECT_NE(served->contentSecurityPolicy->find(h), std::string::npos);
}

// The licence notices of the web libraries compiled into the interface, each package's own text.
TEST(BuiltinAssetTable, ServesTheLicenceTextsOfTheBundledLibraries) {
  const auto served = serveAsset(builtinAssetTable(), SecurityPolicy{}, "/licenses.txt");
  ASSERT_TRUE(served);
  // An unknown path would be answered with the entry page, so the key proves that the text file
  // itself was found.
  ASSERT_EQ(served->key, "/licenses.txt");
  EXPECT_EQ(served->mimeType, "text/plain");
  EXPECT_FALSE(served->contentSecurityPolicy);
  const std::string text(served->body.begin(), served->body.end());
  for (const char* package : {"lucide-react", "react", "react-dom", "scheduler"}) {
    const std::string dir = std::string(VORN_SOURCE_DIR) + "/web/node_modules/" + package;
    const std::string version =
        nlohmann::json::parse(std::ifstream(dir + "/package.json")).at("version");
    // The newline before and the space after the name keep react from matching inside lucide-react
    // or react-dom. The version is read from the installed package, so a notice generated for
    // another version fails.
    EXPECT_NE(text.find("\n" + std::string(package) + " " + version + " ("), std::string::npos)
        << package;
    std::ifstream file(dir + "/LICENSE");
    std::string licence{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    while (!licence.empty() && std::isspace(static_cast<unsigned char>(licence.back()))) {
      licence.pop_back();
    }
    // A missing file reads as empty text, and an empty string is found in any text, so the search
    // below would pass without this.
    ASSERT_FALSE(licence.empty()) << package;
    EXPECT_NE(text.find(licence), std::string::npos) << package;
  }
}

TEST(ApplicationContext, BuildsFromCompiledConfiguration) {
  const auto ctx = buildApplicationContext();
  EXPECT_EQ(ctx.product.name, "Vorn");
  EXPECT_EQ(ctx.product.version, "0.4.0");
  EXPECT_EQ(ctx.product.parsedVersion.minor, 4u);
  EXPECT_EQ(ctx.product.identifier, "app.vornkits.desktop");
  ASSERT_EQ(ctx.windows.size(), 1u);
  const auto& w = ctx.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Vorn");
  EXPECT_EQ(std::pair(w.width, w.height), std::pair(1280.0, 860.0));
  EXPECT_EQ(std::pair(w.minWidth, w.minHeight), std::pair(900.0, 600.0));
  EXPECT_FALSE(w.dragDropEnabled);
  EXPECT_EQ(ctx.policy.directives.size(), 12u);
  EXPECT_EQ(ctx.defaultWindowIcon.rgba.size(), 4096u);
  EXPECT_EQ(ctx.updater.windowsInstallMode, "passive");
}

}  // namespace
}  // namespace vorn
