// Synthetic page photos: a text page warped by a known homography onto a textured table, with a
// lighting gradient, noise and JPEG compression. Corner detection on the 420 px preview and the
// flattened page are checked against the truth.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <array>
#include <cmath>
#include <random>
#include <string_view>
#include <vector>

#include "box_downscale.h"
#include "document_quad.h"
#include "jpeg_encoder.h"
#include "pixel_font.h"
#include "scan_warp.h"

namespace vorn::kernels {
namespace {

// The fill goes into all four channels, alpha included, so a fill of 255 gives opaque white.
struct Image {
  std::uint32_t w, h;
  std::vector<std::uint8_t> px;  // RGBA
  Image(std::uint32_t width, std::uint32_t height, std::uint8_t fill)
      : w(width), h(height), px(static_cast<std::size_t>(width) * height * 4, fill) {}
  // There is no bounds check; x must be below w and y below h.
  std::uint8_t* at(std::uint32_t x, std::uint32_t y) { return &px[(std::size_t{y} * w + x) * 4]; }
};

// White paper with lines of black text in the 3 x 5 font at 4 px a font pixel.
Image textPage(std::uint32_t w, std::uint32_t h) {
  Image page(w, h, 255);
  constexpr std::string_view words =
      "LOREM IPSUM DOLOR SIT AMET CONSECTETUR ADIPISCING ELIT SED DO ";
  // A letter cell is 16 px wide, 12 for the three font columns and 4 of gap; a line takes 36 px,
  // 20 for the letter and 16 of space.
  constexpr int scale = 4, advance = 4 * scale, lineHeight = 9 * scale;
  std::size_t k = 0;
  for (std::uint32_t top = 60; top + 5 * scale < h - 60; top += lineHeight) {
    // k runs on across lines, so the words continue from one line to the next and each line
    // differs from the one above.
    for (std::uint32_t left = 60; left + advance < w - 60; left += advance, ++k) {
      const auto g = testing::pixelGlyph(words[k % words.size()]);
      for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 3; ++c) {
          // Column 0 is the high bit: for c = 0 the shift is 2, so a row value of 4 paints just
          // the left column.
          if (!(g[r] >> (2 - c) & 1)) continue;
          for (int dy = 0; dy < scale; ++dy) {
            for (int dx = 0; dx < scale; ++dx) {
              std::uint8_t* p = page.at(left + c * scale + dx, top + r * scale + dy);
              p[0] = p[1] = p[2] = 0;
            }
          }
        }
      }
    }
  }
  return page;
}

// Inverts the row-major 3 x 3 matrix as cofactors over the determinant, which must not be zero.
std::array<double, 9> invert(const Homography& m) {
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7],
               i = m[8];
  const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  const double det = a * A + b * B + c * C;
  return {A / det, -(b * i - c * h) / det, (b * f - c * e) / det,
          B / det, (a * i - c * g) / det,  -(a * f - c * d) / det,
          C / det, -(a * h - b * g) / det, (a * e - b * d) / det};
}

double sampleGrey(const Image& page, double x, double y) {
  // Pixel centres lie at half coordinates: x = 10.5 reads pixel 10 alone, x = 11 blends 10 and 11
  // equally. The clamp repeats the edge pixels beyond the outermost centres.
  const double p = std::clamp(x - 0.5, 0.0, page.w - 1.0),
               q = std::clamp(y - 0.5, 0.0, page.h - 1.0);
  const auto x0 = static_cast<std::uint32_t>(p), y0 = static_cast<std::uint32_t>(q);
  const std::uint32_t x1 = std::min(x0 + 1, page.w - 1), y1 = std::min(y0 + 1, page.h - 1);
  const double fx = p - x0, fy = q - y0;
  const auto v = [&](std::uint32_t xx, std::uint32_t yy) {
    // Reads the red channel alone, which is enough because the page is grey.
    return static_cast<double>(page.px[(std::size_t{yy} * page.w + xx) * 4]);
  };
  return (1 - fx) * (1 - fy) * v(x0, y0) + fx * (1 - fy) * v(x1, y0) + (1 - fx) * fy * v(x0, y1) +
         fx * fy * v(x1, y1);
}

std::vector<std::uint8_t> jpegRoundTrip(const Image& img, double quality) {
  JpegEncoder encoder;
  EXPECT_TRUE(encoder.begin(img.px.data(), img.w, img.h, quality));
  // encodeRows itself moves the encoder on and returns its progress, so the loop needs no body.
  while (encoder.encodeRows(16) < encoder.totalRows()) {
  }
  const auto file = encoder.finish();
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  // The error handler must be in place before the decompressor is created, since creating it can
  // already report errors. The standard handler ends the process on a fatal one.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Has to come after jpeg_read_header, which sets a default colour space, and before
  // decompression starts.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  std::vector<std::uint8_t> rgb(std::size_t{img.w} * img.h * 3),
      rgba(std::size_t{img.w} * img.h * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    // output_scanline is the next row to come, and each read moves it on.
    JSAMPROW row = &rgb[std::size_t{cinfo.output_scanline} * img.w * 3];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  for (std::size_t i = 0; i < std::size_t{img.w} * img.h; ++i) {
    rgba[4 * i] = rgb[3 * i], rgba[4 * i + 1] = rgb[3 * i + 1], rgba[4 * i + 2] = rgb[3 * i + 2];
    rgba[4 * i + 3] = 255;
  }
  return rgba;
}

// The page's corners in the photo (top-left, top-right, bottom-right, bottom-left, pixels).
struct Scene {
  const char* name;
  std::uint32_t w, h;
  std::array<double, 8> corners;
  std::array<int, 3> table;  // the table's colour
};

// Works backwards: for each photo pixel it looks up the point on the page, so the warped page has
// no holes. That is why the page-to-photo homography is inverted first.
Image photograph(const Image& page, const Scene& s) {
  const auto toPhoto = *homographyFromQuad(s.corners.data(), page.w, page.h);
  const auto toPage = invert(toPhoto);
  Image photo(s.w, s.h, 255);
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0, 4);
  for (std::uint32_t y = 0; y < s.h; ++y) {
    for (std::uint32_t x = 0; x < s.w; ++x) {
      // Lamp light from the top left: 100 % down to 70 % in the far corner.
      const double light = 1.0 - 0.3 * (x / double(s.w) + y / double(s.h)) / 2;
      // The waves swing by up to 20 levels, so the corner detector doesn't get a flat background.
      const double grain =
          14 * std::sin(x * 0.045 + 3 * std::sin(y * 0.011)) + 6 * std::sin(y * 0.31);
      std::array<double, 3> colour{s.table[0] + grain, s.table[1] + grain * 0.8,
                                   s.table[2] + grain * 0.5};
      // 2 x 2 samples a pixel so that the page's edge is anti-aliased like a camera's.
      double paper = 0, cover = 0;
      for (const double oy : {0.25, 0.75}) {
        for (const double ox : {0.25, 0.75}) {
          const double X = x + ox, Y = y + oy;
          // The divisor of the perspective mapping changes from pixel to pixel, so both
          // coordinates must be divided by it.
          const double wz = toPage[6] * X + toPage[7] * Y + toPage[8];
          const double u = (toPage[0] * X + toPage[1] * Y + toPage[2]) / wz;
          const double v = (toPage[3] * X + toPage[4] * Y + toPage[5]) / wz;
          // A sample beside the page adds nothing to cover, which leaves its share to the table.
          if (u < 0 || v < 0 || u >= page.w || v >= page.h) continue;
          paper += sampleGrey(page, u, v) * 0.96;  // paper a little off white
          cover += 1;
        }
      }
      std::uint8_t* p = photo.at(x, y);
      for (int c = 0; c < 3; ++c) {
        // Blends by the number of samples on paper: with 2 of 4 on white paper (244.8) and a table
        // level of 92, the result is (489.6 + 184) / 4 = 168.4. Light dims paper and table alike;
        // the noise is added afterwards, so it doesn't fade in the dark corner.
        const double v = (paper + colour[c] * (4 - cover)) / 4 * light + noise(rng);
        p[c] = static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
      }
    }
  }
  // Compression comes last, so that it acts on the noise and the light as well.
  photo.px = jpegRoundTrip(photo, 0.85);
  return photo;
}

// Compares the red channels alone, as both pictures are grey. A mean squared error of 100 gives
// about 28 dB; equal pictures give infinity, which passes a lower limit.
double greyPsnr(const std::vector<std::uint8_t>& a, const Image& b) {
  double sum = 0;
  const std::size_t n = std::size_t{b.w} * b.h;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = double(a[4 * i]) - b.px[4 * i];
    sum += d * d;
  }
  return 10 * std::log10(255.0 * 255.0 / (sum / n));
}

// Corner error allowed on the 420 px preview, and the least PSNR of the flattened page.
constexpr double kCornerTolerancePx = 3.0;
// 22 dB is a root mean square error of about 20 grey levels.
constexpr double kMinPagePsnrDb = 22.0;
// 10 dB allows about 81 levels. The strokes are just 4 px thick, so a corner that is off by a few
// pixels already puts black on white.
constexpr double kMinDetectedPagePsnrDb = 10.0;

class ScanPhoto : public ::testing::TestWithParam<Scene> {};

TEST_P(ScanPhoto, CornersAreFoundAndThePageComesOutFlat) {
  const Scene& s = GetParam();
  const Image page = textPage(620, 860);
  const Image photo = photograph(page, s);

  // Fits the longer side into 420 px without ever enlarging: 1200 x 1600 becomes 315 x 420.
  const double u = std::min(1.0, 420.0 / std::max(s.w, s.h));
  const auto pw = static_cast<std::uint32_t>(std::max(8.0, std::round(s.w * u)));
  const auto ph = static_cast<std::uint32_t>(std::max(8.0, std::round(s.h * u)));
  std::vector<std::uint8_t> preview(std::size_t{pw} * ph * 4);
  boxDownscale(photo.px.data(), s.w, s.h, preview.data(), pw, ph);
  const auto quad = detectDocumentQuad(preview.data(), pw, ph);
  ASSERT_TRUE(quad) << s.name;
  double worst = 0;
  for (int i = 0; i < 4; ++i) {
    // The detected corners are fractions of the picture, the true ones photo pixels; both are
    // brought to preview pixels. They are paired by index, so the detector has to return them in
    // the order of Scene.
    const double dx = (*quad)[2 * i] * pw - s.corners[2 * i] / s.w * pw;
    const double dy = (*quad)[2 * i + 1] * ph - s.corners[2 * i + 1] / s.h * ph;
    worst = std::max(worst, std::hypot(dx, dy));
  }
  EXPECT_LE(worst, kCornerTolerancePx) << s.name;
  RecordProperty("worst_corner_px", std::to_string(worst));

  // Flatten the full photo, evened out to grey: with the true corners the page must come back
  // closely; with the detected ones (a preview pixel is about four photo pixels) a little less.
  const auto flatten = [&](const std::array<double, 8>& quadPx) {
    const auto h = homographyFromQuad(quadPx.data(), page.w, page.h);
    // An ASSERT can't be used in a lambda that returns a value, so the if below guards the access
    // to an empty homography. The page then stays black and the PSNR is low.
    EXPECT_TRUE(h);
    std::vector<std::uint8_t> flat(page.px.size());
    if (h) warpRows(photo.px.data(), s.w, s.h, *h, flat.data(), page.w, page.h, 0, page.h);
    applyScanFilter(flat.data(), page.w, page.h, ScanFilter::gray);
    return greyPsnr(flat, page);
  };
  // Scaled up to photo pixels, because the page is flattened from the full photo and not from the
  // preview.
  std::array<double, 8> detected{};
  for (int i = 0; i < 4; ++i)
    detected[2 * i] = (*quad)[2 * i] * s.w, detected[2 * i + 1] = (*quad)[2 * i + 1] * s.h;
  const double exact = flatten(s.corners), found = flatten(detected);
  EXPECT_GE(exact, kMinPagePsnrDb) << s.name;
  EXPECT_GE(found, kMinDetectedPagePsnrDb) << s.name;
  std::printf(
      "%s: worst corner %.2f px on the %ux%u preview; page PSNR %.2f dB (true corners), %.2f dB "
      "(detected)\n",
      s.name, worst, pw, ph, exact, found);
}

// The scenes vary tilt, format and perspective; in the keystone one the page is 540 px wide at the
// top and 820 at the bottom. The scene name becomes part of the test name, so it may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Scenes, ScanPhoto,
    ::testing::Values(
        Scene{"tilted", 1200, 1600, {230, 210, 930, 260, 990, 1390, 170, 1330}, {92, 64, 40}},
        Scene{"landscape", 1600, 1200, {380, 120, 1180, 160, 1220, 1080, 420, 1050}, {60, 70, 82}},
        Scene{
            "keystone", 1200, 1600, {330, 260, 870, 260, 1010, 1420, 190, 1420}, {120, 110, 100}}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vorn::kernels
