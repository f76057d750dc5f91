// Steps of the document detection, apart so tests can drive them with shapes
// of their own.
#pragma once

#include <opencv2/core.hpp>

#include <optional>
#include <vector>

#include "reader/framework/app/imaging/rf_document_crop.h"

namespace rf_document_crop {

// A four-sided convex polygon of the reduced image and the hull it came from.
struct Candidate {
  std::vector<cv::Point> quad;
  std::vector<cv::Point> hull;
};

// The quadrilateral candidates of the contours, in contour order.
std::vector<Candidate> FindCandidates(const std::vector<std::vector<cv::Point>>& contours);
// The index of the chosen candidate: the last one whose bounding box is at
// least as wide and as high as the best before it.
size_t ChooseCandidate(const std::vector<Candidate>& candidates);
// The corners of the chosen candidate's edges in reduced pixels; nullopt
// when two neighbouring edges are parallel.
std::optional<std::vector<cv::Point2f>> RefineCorners(const Candidate& candidate);
// Output size (columns, rows) and target corners for ordered corners
// p0..p3; nullopt when the output would be under 2 x 2 pixels.
struct WarpPlan {
  int columns = 0;
  int rows = 0;
  cv::Point2f targets[4];
};
std::optional<WarpPlan> PlanWarp(const std::vector<vl_float_point>& ordered);

}  // namespace rf_document_crop
