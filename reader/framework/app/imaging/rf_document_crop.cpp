/*
 * Turns the outline of a sheet in a photo into a perspective warp, decoding the same file twice.
 * The first pass works on a small copy: edges become contours, near-rectangular hulls become
 * candidates, and the edges of the chosen one are intersected to give corners. The second pass
 * orders those corners, plans the output size and then decodes the full picture, warps it and
 * encodes it. PlanWarp relies on the order RF_OrderCorners leaves, so that call must come first.
 * Failures travel up as an empty vector, nullopt or false, and cv::Exception stops at the two
 * entry points that take a path.
 */
#include "reader/framework/app/imaging/rf_document_crop.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/base/vl_file_replace.h"
#include "reader/framework/app/imaging/rf_document_crop_p.h"

namespace rf_document_crop {
namespace {

// Must equal the factor of the IMREAD_REDUCED_COLOR_8 flag in DetectCorners, or the corners land
// in the wrong place on the full photo.
constexpr int kReduction = 8;

// |cos| of the angle at p0 between the edges to p1 and to p2.
double Cosine(const cv::Point& p1, const cv::Point& p2, const cv::Point& p0) {
  const double dx1 = p1.x - p0.x, dy1 = p1.y - p0.y;
  const double dx2 = p2.x - p0.x, dy2 = p2.y - p0.y;
  // The small term keeps the divisor above zero when two points coincide; the result is then 0.
  return (dx1 * dx2 + dy1 * dy2) / std::sqrt((dx1 * dx1 + dy1 * dy1) * (dx2 * dx2 + dy2 * dy2) + 1e-10);
}

double Distance(const cv::Point& a, const cv::Point& b) { return std::hypot(double(a.x - b.x), double(a.y - b.y)); }

}  // namespace

std::vector<Candidate> FindCandidates(const std::vector<std::vector<cv::Point>>& contours) {
  std::vector<Candidate> out;
  for (const std::vector<cv::Point>& contour : contours) {
    Candidate candidate;
    cv::convexHull(contour, candidate.hull);
    // The tolerance grows with the outline: a perimeter of 1000 pixels lets the polygon stray 20
    // pixels from the hull.
    cv::approxPolyDP(candidate.hull, candidate.quad, cv::arcLength(contour, true) * 0.02, true);
    const std::vector<cv::Point>& q = candidate.quad;
    // The area is in reduced pixels, so a 200 x 200 square (1600 x 1600 in the photo) is just too
    // small.
    if (q.size() != 4 || std::fabs(cv::contourArea(q)) <= 40000 || !cv::isContourConvex(q)) continue;
    double max_cosine = 0;
    // j runs over 2, 3 and 4, which measures the angles at q[1], q[2] and q[3].
    for (int j = 2; j < 5; ++j)
      max_cosine = std::max(max_cosine, std::fabs(Cosine(q[static_cast<size_t>(j % 4)], q[static_cast<size_t>(j - 2)],
                                                           q[static_cast<size_t>(j - 1)])));
    // A cosine under 0.3 admits angles of roughly 73 to 107 degrees, which leaves room for
    // perspective.
    if (max_cosine < 0.3) out.push_back(std::move(candidate));
  }
  return out;
}

// Returns 0 for an empty list too, so the caller must rule that out before indexing.
size_t ChooseCandidate(const std::vector<Candidate>& candidates) {
  int best_width = 0, best_height = 0;
  size_t best = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const cv::Rect box = cv::boundingRect(candidates[i].quad);
    // Both sides must hold up: after a 300 x 400 box, one of 500 x 300 is passed over, while a
    // later 300 x 400 wins the tie.
    if (box.width >= best_width && box.height >= best_height) {
      best_width = box.width;
      best_height = box.height;
      best = i;
    }
  }
  return best;
}

// Follows the hull more closely than the quad does, then rebuilds each corner by extending the
// long edges until they meet. A sheet corner that is rounded or folded thus still gives the point
// where its edges would cross.
std::optional<std::vector<cv::Point2f>> RefineCorners(const Candidate& candidate) {
  std::vector<cv::Point> q;
  cv::approxPolyDP(candidate.hull, q, 3, true);
  const double h = 0.02 * cv::arcLength(q, true);
  std::vector<cv::Point> kept;
  for (const cv::Point& p : q)
    for (const cv::Point& corner : candidate.quad)
      if (Distance(p, corner) <= h) {
        kept.push_back(p);
        break;
      }
  std::vector<std::pair<cv::Point, cv::Point>> segments;
  for (size_t i = 0; i < kept.size(); ++i) {
    const cv::Point& a = kept[i];
    const cv::Point& b = kept[(i + 1) % kept.size()];
    // Two points near the same corner are at most 2 * h apart, so the short piece between them is
    // never taken for an edge. With a perimeter of 1000, h is 20 and an edge must be longer than
    // 40.
    if (Distance(a, b) > 2 * h) segments.emplace_back(a, b);
  }
  std::vector<cv::Point2f> corners;
  for (size_t i = 0; i < segments.size(); ++i) {
    const auto& [p1, p2] = segments[i];
    // The modulo pairs the last edge with the first. A lone edge is paired with itself, which
    // gives d == 0 below.
    const auto& [p3, p4] = segments[(i + 1) % segments.size()];
    const double x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y, x3 = p3.x, y3 = p3.y, x4 = p4.x, y4 = p4.y;
    const double d = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4);
    // Parallel neighbouring edges have no corner; warping with a made-up one
    // would overwrite the photo with garbage.
    if (d == 0) return std::nullopt;
    // Crossing point of the two infinite lines: (0,0)-(10,0) and (12,2)-(12,20) give d = 180 and
    // the corner (12, 0), outside both segments.
    corners.emplace_back(static_cast<float>(((x1 * y2 - y1 * x2) * (x3 - x4) - (x1 - x2) * (x3 * y4 - y3 * x4)) / d),
                         static_cast<float>(((x1 * y2 - y1 * x2) * (y3 - y4) - (y1 - y2) * (x3 * y4 - y3 * x4)) / d));
  }
  return corners;
}

// Expects p[0] to be the leftmost corner and the rest to go round the sheet. The longer of each
// pair of opposite sides sets the output size.
std::optional<WarpPlan> PlanWarp(const std::vector<vl_float_point>& p) {
  if (p.size() < 4) return std::nullopt;
  const auto side = [](const vl_float_point& a, const vl_float_point& b) {
    return std::hypot(std::round(a.x) - std::round(b.x), std::round(a.y) - std::round(b.y));
  };
  const double a = side(p[0], p[1]), b = side(p[1], p[2]), c = side(p[2], p[3]), d = side(p[3], p[0]);
  const double width = std::max(a, c), height = std::max(b, d);
  // The negated test also turns away a NaN width or height, and the upper limit keeps the int
  // casts below in range.
  if (!(width >= 2 && height >= 2) || width > 1e6 || height > 1e6) return std::nullopt;
  // Going through int drops the fraction, so the targets match the whole-pixel output size.
  const float w = static_cast<float>(static_cast<int>(width));
  const float h = static_cast<float>(static_cast<int>(height));
  WarpPlan plan;
  const double angle = std::fabs(std::atan2(p[1].y - p[0].y, p[1].x - p[0].x));
  // Below 45 degrees the edge p[0]-p[1] is the top of the sheet. Otherwise it is the left side,
  // with p[0] at the bottom, and its length becomes the row count: (100,900), (120,100),
  // (700,110), (690,910) gives 590 columns and 800 rows.
  if (angle < 0.7853982) {
    plan.columns = static_cast<int>(w);
    plan.rows = static_cast<int>(h);
    plan.targets[0] = {0, 0};
    plan.targets[1] = {w, 0};
    plan.targets[2] = {w, h};
    plan.targets[3] = {0, h};
  } else {
    plan.columns = static_cast<int>(h);
    plan.rows = static_cast<int>(w);
    plan.targets[0] = {0, w};
    plan.targets[1] = {0, 0};
    plan.targets[2] = {h, 0};
    plan.targets[3] = {h, w};
  }
  return plan;
}

}  // namespace rf_document_crop

namespace {

using namespace rf_document_crop;

std::string ExtensionOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot in a folder name does not count: "/a.b/photo" has no extension, "/a/photo.jpg" gives
  // ".jpg".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

std::vector<vl_float_point> DetectCorners(const std::string& path);

}  // namespace

std::vector<vl_float_point> RF_DetectDocumentCorners(const std::string& path) {
  if (path.empty()) return {};
  // OpenCV reports some failures (a damaged or huge photo) by exceptions;
  // they end here as "no document".
  try {
    return DetectCorners(path);
  } catch (const cv::Exception&) {
    return {};
  }
}

namespace {

std::vector<vl_float_point> DetectCorners(const std::string& path) {
  cv::Mat image = cv::imread(path, cv::IMREAD_REDUCED_COLOR_8);
  if (image.empty()) return {};
  cv::Mat gray, edges;
  cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
  cv::blur(gray, gray, cv::Size(3, 3));
  cv::erode(gray, gray, cv::Mat(), cv::Point(-1, -1), 3, cv::BORDER_REPLICATE);
  cv::Canny(gray, edges, 35, 105, 3, false);
  // Thickening the edge lines closes small gaps, so a broken sheet border can still come out as
  // one contour.
  cv::dilate(edges, edges, cv::Mat(), cv::Point(-1, -1), 3, cv::BORDER_REPLICATE);
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(edges, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
  const std::vector<Candidate> candidates = FindCandidates(contours);
  if (candidates.empty()) return {};
  const std::optional<std::vector<cv::Point2f>> corners = RefineCorners(candidates[ChooseCandidate(candidates)]);
  if (!corners) return {};
  std::vector<vl_float_point> out;
  for (const cv::Point2f& c : *corners) out.push_back({c.x * kReduction, c.y * kReduction});
  return out;
}

}  // namespace

void RF_OrderCorners(std::vector<vl_float_point>& corners) {
  if (corners.empty()) return;
  size_t leftmost = 0;
  for (size_t i = 1; i < corners.size(); ++i)
    if (std::round(corners[i].x) < std::round(corners[leftmost].x)) leftmost = i;
  std::swap(corners[0], corners[leftmost]);
  // Rounding comes before the slopes are taken, so the leftmost test and the sort see the same
  // coordinates.
  for (vl_float_point& c : corners) c = {std::round(c.x), std::round(c.y)};
  const vl_float_point origin = corners[0];
  const auto slope = [&](const vl_float_point& p) {
    // No point lies left of the origin, so slope order is angle order. A point straight above
    // gives minus infinity and sorts first, one straight below sorts last.
    return static_cast<double>(p.y - origin.y) / static_cast<double>(p.x - origin.x);
  };
  for (size_t i = 1; i < corners.size(); ++i)
    for (size_t j = i + 1; j < corners.size(); ++j)
      if (slope(corners[j]) < slope(corners[i])) std::swap(corners[i], corners[j]);
}

namespace {

bool AutoCrop(const std::string& path) {
  std::vector<vl_float_point> corners = RF_DetectDocumentCorners(path);
  if (corners.size() < 4) return false;
  RF_OrderCorners(corners);
  // The perspective transform takes exactly four point pairs; further points are dropped after the
  // sort.
  corners.resize(4);
  const std::optional<WarpPlan> plan = PlanWarp(corners);
  if (!plan) return false;
  // The full-size decode waits until the plan is known to be usable.
  const cv::Mat photo = cv::imread(path, cv::IMREAD_COLOR);
  if (photo.empty()) return false;
  const cv::Point2f sources[4] = {{corners[0].x, corners[0].y},
                                  {corners[1].x, corners[1].y},
                                  {corners[2].x, corners[2].y},
                                  {corners[3].x, corners[3].y}};
  const cv::Mat transform = cv::getPerspectiveTransform(sources, plan->targets);
  cv::Mat output(plan->rows, plan->columns, CV_8UC3, cv::Scalar(0, 0, 0));
  cv::warpPerspective(photo, output, transform, output.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
  std::vector<uchar> bytes;
  // The extension picks the output format, so the file keeps the type its name announces.
  if (!cv::imencode(ExtensionOf(path), output, bytes)) return false;
  // The photo is replaced whole, never half-written. It keeps the user's own
  // photo's permissions (without set-id bits); a link planted at the name is
  // replaced, not followed, and lends no mode (0600 then).
  return !bytes.empty() && vl_replace_file_bytes(path.c_str(), bytes.data(), bytes.size(), 0600);
}

}  // namespace

bool RF_AutoCropDocumentImage(const std::string& path) {
  if (path.empty()) return false;
  try {
    return AutoCrop(path);
  } catch (const cv::Exception&) {
    return false;  // e.g. no encoder for the extension
  }
}
