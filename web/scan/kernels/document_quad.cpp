/*
 * Finds a bright page on a darker background and returns its corners as fractions of the picture.
 * detectDocumentQuad makes two masks, one by brightness and one by difference from the colour of
 * the border, and largestComponentQuad turns each mask's biggest connected region into a quad. The
 * bright quad is required; the colour quad can only take its place when it is somewhat larger and
 * encloses it. refineQuadEdges then moves sides outwards over a dark band, using the same luma and
 * bright mask. The geometry helpers scale fractions by the picture's size, so lengths and angles
 * are right in pictures that are not square.
 */
#include "document_quad.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "scan_warp.h"

namespace vorn::kernels {
namespace {

// A position or direction in pixels, unlike a Quad, which holds fractions.
struct Point {
  double x, y;
};

// Halves go up for negative values too: -0.5 gives 0, where std::round would give -1. Probed
// points can lie left of or above the picture.
inline long roundHalfUp(double v) { return static_cast<long>(std::floor(v + 0.5)); }

// Of the colour quad's shorter side: an ID-1 card's corner radius (3.18 mm of 53.98) insets its
// sides by about 1.7 %, and the edge's anti-aliasing adds a pixel or two of the preview.
constexpr double kRoundedCornerSlack = 0.03;

// Of the mean side length along a band: the most lines a line of lettering inside it may break.
// A card's header is about a seventh of its height, and its lettering less than that.
constexpr double kLetteringShare = 0.15;
// Of a probe's samples: light ones that show a line crosses lettering (two of the 25).
constexpr double kLetteringLight = 0.08;

}  // namespace

QuadExtent quadSize(const Quad& q, double width, double height) {
  const auto length = [&](int a, int b) {
    return std::hypot((q[2 * b] - q[2 * a]) * width, (q[2 * b + 1] - q[2 * a + 1]) * height);
  };
  // The longer of top and bottom, then the longer of left and right, so a page seen at a slant is
  // measured by its nearer sides.
  return {std::max(length(0, 1), length(3, 2)), std::max(length(0, 3), length(1, 2))};
}

// The turn at each corner, a cross product of the two sides meeting there, must have the same sign
// all round. That refuses dented and self-crossing quads.
bool isUsableQuad(const Quad& q, double width, double height) {
  const bool sized = width > 0 && height > 0;
  const double w = sized ? width : 1, h = sized ? height : 1;
  int sign = 0;
  for (int i = 0; i < 4; ++i) {
    const int a = i, b = (i + 1) % 4, c = (i + 2) % 4;
    const double ax = q[2 * a] * w, ay = q[2 * a + 1] * h;
    const double bx = q[2 * b] * w, by = q[2 * b + 1] * h;
    const double cx = q[2 * c] * w, cy = q[2 * c + 1] * h;
    const double turn = (bx - ax) * (cy - by) - (by - ay) * (cx - bx);
    // Refuses corners in one line or on one another; written as a negation so that a NaN is
    // refused as well.
    if (!(std::abs(turn) >= 1e-9)) return false;
    const int s = turn > 0 ? 1 : -1;
    if (sign != 0 && s != sign) return false;
    sign = s;
  }
  const auto size = quadSize(q, w, h);
  const double least = sized ? 4 : 0.01;
  return size.width > least && size.height > least;
}

// The shoelace sum, which is twice the area; its sign depends on the direction of the corners,
// hence the abs.
double quadArea(const Quad& q, double width, double height) {
  double twice = 0;
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    twice += q[2 * i] * width * q[2 * j + 1] * height - q[2 * j] * width * q[2 * i + 1] * height;
  }
  return std::abs(twice) / 2;
}

// Takes each inner corner's signed distance from the line through each outer side. Positive is
// inside only for a convex `outer` with its corners in Quad's order, as y grows downwards.
bool quadContains(const Quad& outer, const Quad& inner, double tolerance) {
  for (int p = 0; p < 4; ++p) {
    const double px = inner[2 * p], py = inner[2 * p + 1];
    for (int e = 0; e < 4; ++e) {
      const int f = (e + 1) % 4;
      const double ax = outer[2 * e], ay = outer[2 * e + 1], bx = outer[2 * f],
                   by = outer[2 * f + 1];
      double length = std::hypot(bx - ax, by - ay);
      // For two corners in one place the cross product is 0; dividing by 1 keeps it 0 instead of
      // NaN, so that side excludes nothing.
      if (length == 0) length = 1;
      if (((bx - ax) * (py - ay) - (by - ay) * (px - ax)) / length < -tolerance) return false;
    }
  }
  return true;
}

// Labels regions by flood fill over the four direct neighbours, then takes the largest one's
// extreme pixels as corners. Label 0 means not visited, so ids start at 1.
std::optional<Component> largestComponentQuad(const std::vector<std::uint8_t>& mask,
                                              std::uint32_t w, std::uint32_t h) {
  const std::size_t n = static_cast<std::size_t>(w) * h;
  std::vector<std::uint32_t> label(n, 0);
  std::vector<std::uint32_t> stack;
  std::uint32_t next = 0, best = 0;
  std::size_t bestSize = 0;
  for (std::size_t start = 0; start < n; ++start) {
    if (!mask[start] || label[start]) continue;
    const std::uint32_t id = ++next;
    std::size_t size = 0;
    label[start] = id;
    stack.push_back(static_cast<std::uint32_t>(start));
    while (!stack.empty()) {
      const std::uint32_t i = stack.back();
      stack.pop_back();
      ++size;
      const std::uint32_t x = i % w, y = i / w;
      const auto visit = [&](std::uint32_t j) {
        // Labelled when pushed, not when popped, so that a pixel enters the stack only once.
        if (mask[j] && !label[j]) label[j] = id, stack.push_back(j);
      };
      if (x > 0) visit(i - 1);
      if (x + 1 < w) visit(i + 1);
      if (y > 0) visit(i - w);
      if (y + 1 < h) visit(i + w);
    }
    if (size > bestSize) bestSize = size, best = id;
  }
  const double share = static_cast<double>(bestSize) / static_cast<double>(n);
  // A region under 12 % is too small to be the page, and one over 97 % leaves no background. An
  // empty mask has best == 0 and ends here too.
  if (!best || share < 0.12 || share > 0.97) return std::nullopt;
  // The corners are the extremes of x + y and x - y. For a region of columns 2 to 8 and rows 1 to
  // 5: top-left 3 at (2, 1), bottom-right 13 at (8, 5), top-right 7 at (8, 1), bottom-left -3 at
  // (2, 5).
  long tl = 0, br = 0, tr = 0, bl = 0;
  std::size_t tlAt = 0, brAt = 0, trAt = 0, blAt = 0;
  bool seen = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (label[i] != best) continue;
    const long x = static_cast<long>(i % w), y = static_cast<long>(i / w);
    if (!seen) {
      tl = br = x + y, tr = bl = x - y;
      tlAt = brAt = trAt = blAt = i;
      seen = true;
      continue;
    }
    if (x + y < tl) tl = x + y, tlAt = i;
    if (x + y > br) br = x + y, brAt = i;
    if (x - y > tr) tr = x - y, trAt = i;
    if (x - y < bl) bl = x - y, blAt = i;
  }
  Quad quad{};
  const std::size_t at[4] = {tlAt, trAt, brAt, blAt};
  for (int c = 0; c < 4; ++c) {
    // The pixel's centre: column 2 of 10 gives 0.25.
    quad[2 * c] = (static_cast<double>(at[c] % w) + 0.5) / w;
    quad[2 * c + 1] = (static_cast<double>(at[c] / w) + 0.5) / h;
  }
  if (!isUsableQuad(quad, w, h)) return std::nullopt;
  const auto size = quadSize(quad, w, h);
  if (size.width < 0.2 * w || size.height < 0.2 * h) return std::nullopt;
  return Component{quad, share};
}

// Steps outwards from each side a pixel at a time, probing a line across the page at each step. A
// side moves only when a dark band, perhaps a light strip, and then background follow in that
// order.
Quad refineQuadEdges(const Quad& quad, const std::vector<std::uint8_t>& luma,
                     const std::vector<std::uint8_t>& bright, double L, std::uint32_t w,
                     std::uint32_t h) {
  // Dark must be clearly below the background luma L: L = 100 gives 60, L = 50 gives 25. At 25 or
  // less nothing can count as dark, and the quad stays.
  const double dark = std::min(L - 25, 0.6 * L);
  if (dark <= 0) return quad;
  Point p[4];
  for (int i = 0; i < 4; ++i) p[i] = {quad[2 * i] * w, quad[2 * i + 1] * h};
  Point out[4] = {p[0], p[1], p[2], p[3]};
  struct Edge {
    int a, b, oppA, oppB;
  };
  // oppA is the corner joined to a by the neighbouring side, and oppB the one joined to b, so A -
  // oppA and B - oppB point out of the page.
  constexpr Edge edges[4] = {{0, 1, 3, 2}, {2, 3, 1, 0}, {3, 0, 2, 1}, {1, 2, 0, 3}};
  const auto inside = [&](long x, long y) {
    return x >= 0 && y >= 0 && x < long(w) && y < long(h);
  };
  for (const Edge& e : edges) {
    const Point A = p[e.a], B = p[e.b];
    const double la = std::hypot(A.x - p[e.oppA].x, A.y - p[e.oppA].y);
    const double lb = std::hypot(B.x - p[e.oppB].x, B.y - p[e.oppB].y);
    const double v = (la + lb) / 2;
    if (v < 20 || la == 0 || lb == 0) continue;
    const Point da = {(A.x - p[e.oppA].x) / la, (A.y - p[e.oppA].y) / la};
    const Point db = {(B.x - p[e.oppB].x) / lb, (B.y - p[e.oppB].y) / lb};
    const long z = static_cast<long>(std::floor(0.45 * v));
    struct Probe {
      bool exists;
      double dark, light;
    };
    const auto ends = [&](long k) {
      return std::pair<Point, Point>{{A.x + da.x * k, A.y + da.y * k},
                                     {B.x + db.x * k, B.y + db.y * k}};
    };
    // Takes 25 samples from 8 % to 92 % of the line, leaving out its ends, where corners may be
    // round. One sample outside the picture makes the whole line not exist. Samples neither dark
    // nor bright count for neither share.
    const auto probe = [&](long k) -> Probe {
      const auto [a, b] = ends(k);
      int darkCount = 0, lightCount = 0;
      for (int j = 0; j < 25; ++j) {
        const double t = 0.08 + 0.84 * j / 24;
        const long x = roundHalfUp(a.x + (b.x - a.x) * t), y = roundHalfUp(a.y + (b.y - a.y) * t);
        if (!inside(x, y)) return {false, 0, 0};
        const std::size_t i = static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x);
        if (luma[i] < dark) {
          ++darkCount;
        } else if (bright[i]) {
          ++lightCount;
        }
      }
      return {true, darkCount / 25.0, lightCount / 25.0};
    };
    long k = 1;
    Probe pr = probe(k);
    // Skips up to three lines that do not fit, such as a blurred edge, and leaves k and pr at the
    // line where it stopped, even on failure.
    const auto advance = [&](auto&& holds) {
      for (int step = 0; step < 3 && pr.exists && k <= z && !holds(pr); ++step) pr = probe(++k);
      return pr.exists && k <= z && holds(pr);
    };
    const auto isDark = [](const Probe& q) { return q.dark >= 0.9; };
    const auto isLight = [](const Probe& q) { return q.light >= 0.85; };
    const auto isBackground = [](const Probe& q) { return q.dark <= 0.3 && q.light <= 0.3; };
    // The result is not needed: if no dark line was found, the loop below stops at once with band
    // 0 and the side is skipped.
    advance(isDark);
    // Lettering across a band (white text on a card's dark header) breaks the dark lines it
    // crosses: lines that are not background-like between two dark ones belong to the band, up
    // to the height a line of lettering takes; so do such lines up to a background-like one when
    // they hold lettering (light samples), as where it runs to the card's edge.
    const double maxGap = std::max(2.0, kLetteringShare * v);
    int band = 0, spills = 0, gap = 0, gapSpills = 0;
    long lastDark = 0;
    bool lettered = false;
    while (pr.exists && k <= z) {
      const bool solid = isDark(pr);
      if (!solid && (band == 0 || gap + 1 > maxGap || isBackground(pr))) {
        // Lines still waiting in the gap join the band only if lettering was seen among them and
        // background follows.
        if (gap > 0 && lettered && pr.exists && isBackground(pr)) {
          band += gap, spills += gapSpills, gap = 0, lastDark = k - 1;
        }
        break;
      }
      lettered = lettered || (!solid && pr.light >= kLetteringLight);
      const auto [a, b] = ends(k);
      // Points a tenth of the line's length beyond its ends. Darkness there, or the picture's
      // border, suggests a shadow or dark surface running past the page rather than a band on it.
      for (const double t : {-0.1, 1.1}) {
        const long x = roundHalfUp(a.x + (b.x - a.x) * t), y = roundHalfUp(a.y + (b.y - a.y) * t);
        if (!inside(x, y) ||
            luma[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] < dark) {
          ++gapSpills;
        }
      }
      if (solid) {
        band += gap + 1, spills += gapSpills, gap = 0, gapSpills = 0, lastDark = k;
        lettered = false;
      } else {
        ++gap;
      }
      pr = probe(++k);
    }
    // The gap was never closed by a dark line, so go back to the line after the last one that
    // belongs to the band.
    if (gap > 0) k = lastDark + 1, pr = probe(k);
    // With v = 200 a band needs 8 lines. Each line adds up to two spills, so a band of 20 is
    // refused at 7 of its 40.
    if (band < std::max(2.0, 0.04 * v) || spills > 0.3 * band) continue;
    long shift = k - 1;
    const long afterBand = k;
    // The light strip is optional; without one, return to the line after the band, since advance
    // may have stepped over the background.
    if (!advance(isLight)) k = afterBand, pr = probe(k);
    for (long steps = 0; pr.exists && k <= z && steps < 0.15 * v && isLight(pr); ++steps) {
      shift = k;
      pr = probe(++k);
    }
    // Without background beyond the band its outer edge is not certain, so the side stays where it
    // was.
    if (!advance(isBackground)) continue;
    out[e.a] = {A.x + da.x * shift, A.y + da.y * shift};
    out[e.b] = {B.x + db.x * shift, B.y + db.y * shift};
  }
  Quad refined{};
  for (int i = 0; i < 4; ++i) {
    // The probes leave out the line's ends, so a moved corner can lie outside the picture.
    refined[2 * i] = std::clamp(out[i].x / w, 0.0, 1.0);
    refined[2 * i + 1] = std::clamp(out[i].y / h, 0.0, 1.0);
  }
  return isUsableQuad(refined, w, h) ? refined : quad;
}

std::optional<Quad> detectDocumentQuad(const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h) {
  const std::size_t n = static_cast<std::size_t>(w) * h;
  if (n == 0) return std::nullopt;
  std::vector<std::uint8_t> luma(n), bright(n), diff(n);
  std::array<std::uint32_t, 256> hist{};
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* px = rgba + i * 4;
    luma[i] = static_cast<std::uint8_t>(truncatedLuma(px[0], px[1], px[2]));
    ++hist[luma[i]];
  }
  const int t = otsuThreshold(hist, static_cast<double>(n));
  for (std::size_t i = 0; i < n; ++i) bright[i] = luma[i] > t;

  std::vector<std::size_t> border;
  border.reserve(2 * (w + h));
  for (std::uint32_t x = 0; x < w; ++x)
    border.push_back(x), border.push_back((h - 1) * std::size_t{w} + x);
  for (std::uint32_t y = 0; y < h; ++y) {
    border.push_back(y * std::size_t{w}), border.push_back(y * std::size_t{w} + w - 1);
  }
  std::size_t brightBorder = 0;
  for (const std::size_t i : border) brightBorder += bright[i];
  // A border mostly bright means the background is not darker than the page, and brightness cannot
  // separate them.
  if (static_cast<double>(brightBorder) / static_cast<double>(border.size()) > 0.6)
    return std::nullopt;

  const auto brightCandidate = largestComponentQuad(bright, w, h);

  double bg[3];
  std::vector<int> values(border.size());
  for (int c = 0; c < 3; ++c) {
    for (std::size_t k = 0; k < border.size(); ++k) values[k] = rgba[border[k] * 4 + c];
    std::sort(values.begin(), values.end());
    // The median of each channel, so a page touching a small part of the border does not tint the
    // background colour.
    bg[c] = values[values.size() / 2];
  }
  const double L = 0.299 * bg[0] + 0.587 * bg[1] + 0.114 * bg[2];

  std::vector<std::uint8_t> distance(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* px = rgba + i * 4;
    const double d = std::hypot(px[0] - bg[0], px[1] - bg[1], px[2] - bg[2]);
    distance[i] = static_cast<std::uint8_t>(std::min(255.0, d));
  }
  for (std::size_t k = 0; k < border.size(); ++k) values[k] = distance[border[k]];
  std::sort(values.begin(), values.end());
  // One and a half times the border's own 95th percentile, at least 28: a percentile of 30 gives
  // 45, one of 10 gives 28.
  const double m = std::max(
      28.0, std::floor(1.5 * values[static_cast<std::size_t>(values.size() * 0.95)] + 0.5));
  for (std::size_t i = 0; i < n; ++i) {
    if (!(distance[i] > m)) continue;
    const std::uint8_t* px = rgba + i * 4;
    const double l = luma[i];
    // Keeps shadows out: they are darker than the background but of much the same tint. On a grey
    // of 100, a grey of 60 is far enough away, yet is neither light enough nor different in
    // chroma.
    const bool chroma = std::hypot((px[0] - l) - (bg[0] - L), (px[2] - l) - (bg[2] - L)) > m;
    diff[i] = l >= L - 4 || chroma;
  }
  const auto colourCandidate = largestComponentQuad(diff, w, h);

  if (!brightCandidate) return std::nullopt;
  Quad chosen = brightCandidate->quad;
  if (colourCandidate) {
    const Quad& c = colourCandidate->quad;
    const bool offBorder =
        std::all_of(c.begin(), c.end(), [](double v) { return v >= 0.012 && v <= 0.988; });
    const double ratio = quadArea(c, w, h) / std::max(1.0, quadArea(chosen, w, h));
    // A card's rounded corners put the colour region's extreme pixels on the arcs, so its quad's
    // sides run inside the card's by up to a few percent of its size, while the bright region
    // under a dark header band has square corners on the card's true sides.
    const QuadExtent size = quadSize(c);
    // In fractions, like the quads: a shorter side of 0.6 allows 0.018, one of 0.3 the least,
    // 0.01.
    const double tolerance =
        std::max(0.01, kRoundedCornerSlack * std::min(size.width, size.height));
    // The colour quad must be over 2 % larger to be worth taking, and at most 40 % larger, beyond
    // which it probably took in something besides the page.
    if (offBorder && ratio > 1.02 && ratio <= 1.4 && quadContains(c, chosen, tolerance)) chosen = c;
  }
  return refineQuadEdges(chosen, luma, bright, L, w, h);
}

}  // namespace vorn::kernels
