// Straightening photographed documents, on synthetic photos drawn here with
// OpenCV, and the detection steps on hand-made shapes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "reader/framework/app/imaging/rf_document_crop.h"
#include "reader/framework/app/imaging/rf_document_crop_p.h"
#include "reader/framework/app/imaging/tests/imaging_test_support.h"

namespace {

using namespace imaging_test;
using namespace rf_document_crop;

// A dark, textured table with a bright sheet (corners in full-size pixels)
// carrying a few lines of "text" and a dark mark near its first corner.
cv::Mat Photo(int width, int height, const std::vector<cv::Point>& sheet) {
  cv::Mat photo(height, width, CV_8UC3, cv::Scalar(60, 50, 45));
  cv::RNG rng(7);
  for (int i = 0; i < 400; ++i) {
    const cv::Point at(rng.uniform(0, width), rng.uniform(0, height));
    cv::circle(photo, at, rng.uniform(3, 12), cv::Scalar(rng.uniform(40, 80), rng.uniform(40, 70), 45), -1);
  }
  if (!sheet.empty()) {
    cv::fillConvexPoly(photo, sheet, cv::Scalar(235, 238, 240), cv::LINE_AA);
    const cv::Point2f a(sheet[0]), b(sheet[1]), d(sheet[3]);
    for (int line = 1; line <= 6; ++line) {
      const float t = 0.15f + 0.1f * static_cast<float>(line);
      const cv::Point2f from = a + (d - a) * t + (b - a) * 0.15f;
      const cv::Point2f to = a + (d - a) * t + (b - a) * 0.7f;
      cv::line(photo, from, to, cv::Scalar(70, 70, 70), 6, cv::LINE_AA);
    }
    const cv::Point2f mark = a + (b - a) * 0.08f + (d - a) * 0.08f;
    cv::circle(photo, mark, 40, cv::Scalar(20, 20, 160), -1, cv::LINE_AA);
  }
  cv::GaussianBlur(photo, photo, cv::Size(5, 5), 1.5);
  return photo;
}

std::vector<cv::Point> Rotated(cv::Point2f centre, float w, float h, float degrees) {
  const float a = degrees * static_cast<float>(CV_PI) / 180.0f;
  const float c = std::cos(a), s = std::sin(a);
  std::vector<cv::Point> out;
  for (const cv::Point2f p : {cv::Point2f(-w / 2, -h / 2), cv::Point2f(w / 2, -h / 2), cv::Point2f(w / 2, h / 2),
                              cv::Point2f(-w / 2, h / 2)})
    out.emplace_back(cvRound(centre.x + p.x * c - p.y * s), cvRound(centre.y + p.x * s + p.y * c));
  return out;
}

class document_crop_test : public ::testing::Test {
 protected:
  temp_folder folder;
  std::string Save(const cv::Mat& photo, const std::string& name = "photo.jpg") {
    const std::string path = folder.file(name);
    EXPECT_TRUE(cv::imwrite(path, photo));
    return path;
  }
  // The call answers false and leaves the file byte for byte as it was.
  void ExpectUntouched(const std::string& path) {
    const std::string before = read_file(path);
    ASSERT_FALSE(before.empty());
    EXPECT_FALSE(RF_AutoCropDocumentImage(path));
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 1);  // no temporary left
  }
};

TEST_F(document_crop_test, large_sheet_is_found_and_straightened) {
  const std::vector<cv::Point> sheet = {{420, 330}, {3580, 420}, {3500, 2700}, {480, 2620}};
  const std::string path = Save(Photo(4000, 3000, sheet));
  const std::vector<vl_float_point> corners = RF_DetectDocumentCorners(path);
  ASSERT_EQ(corners.size(), 4u);
  ASSERT_TRUE(RF_AutoCropDocumentImage(path));
  const cv::Mat out = cv::imread(path, cv::IMREAD_COLOR);
  ASSERT_FALSE(out.empty());
  // About the sheet's size: max(|p0 p1|, |p2 p3|) = 3161 wide, max of the sides = 2290 high.
  EXPECT_NEAR(out.cols, 3161, 3161 * 0.03);
  EXPECT_NEAR(out.rows, 2290, 2290 * 0.03);
  // Upright: the mark near the sheet's first corner lies in the top-left part,
  // and the sheet fills the output.
  const cv::Vec3b mark = out.at<cv::Vec3b>(static_cast<int>(out.rows * 0.08), static_cast<int>(out.cols * 0.08));
  EXPECT_GT(mark[2], 100);
  EXPECT_LT(mark[0], 80);
  const cv::Vec3b paper = out.at<cv::Vec3b>(out.rows / 2, static_cast<int>(out.cols * 0.9));
  EXPECT_GT(paper[0], 200);
}

// The straightened photo replaces the name: a photo of the user's keeps its
// permissions (set-id bits never), a link planted at the name (symbolic or
// hard) is replaced and its target keeps its bytes and mode.
TEST_F(document_crop_test, the_result_replaces_the_name_with_the_photos_own_permissions) {
  const std::vector<cv::Point> sheet = {{420, 330}, {3580, 420}, {3500, 2700}, {480, 2620}};
  enum class Link { none, symbolic, hard };
  struct Row {
    const char* name;
    Link link;
    mode_t mode;      // of the photo, or of the link's target
    mode_t expected;  // of the file at the name afterwards
  };
  const std::vector<Row> rows = {
      {"own photo 0640", Link::none, 0640, 0640},
      {"own photo with set-user-id", Link::none, 04750, 0750},
      {"symbolic link to a 0644 file", Link::symbolic, 0644, 0600},
      {"hard link to a 0644 file", Link::hard, 0644, 0600},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const bool linked = row.link != Link::none;
    const std::string target = Save(Photo(4000, 3000, sheet), std::string(linked ? "victim-" : "") + row.name + ".jpg");
    ASSERT_EQ(chmod(target.c_str(), row.mode), 0);
    const std::string before = read_file(target);
    std::string path = target;
    if (linked) {
      path = folder.file(std::string(row.name) + ".jpg");
      ASSERT_EQ(row.link == Link::symbolic ? symlink(target.c_str(), path.c_str()) : link(target.c_str(), path.c_str()),
                0);
    }
    ASSERT_TRUE(RF_AutoCropDocumentImage(path));
    struct stat after {};
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    EXPECT_TRUE(S_ISREG(after.st_mode));
    EXPECT_EQ(after.st_nlink, 1u);
    EXPECT_EQ(after.st_mode & 07777, row.expected);
    if (linked) {
      EXPECT_EQ(read_file(target), before);
      struct stat victim {};
      ASSERT_EQ(stat(target.c_str(), &victim), 0);
      EXPECT_EQ(victim.st_mode & 07777, row.mode);
    } else {
      EXPECT_NE(read_file(path), before);
    }
  }
}

TEST_F(document_crop_test, steep_first_edge_exchanges_rows_and_columns) {
  const std::vector<cv::Point> sheet = Rotated({2000, 1500}, 2200, 1700, 30.0f);
  const std::string path = Save(Photo(4000, 3000, sheet));
  std::vector<vl_float_point> corners = RF_DetectDocumentCorners(path);
  ASSERT_EQ(corners.size(), 4u);
  RF_OrderCorners(corners);
  const double angle = std::fabs(std::atan2(corners[1].y - corners[0].y, corners[1].x - corners[0].x));
  ASSERT_GE(angle, CV_PI / 4);
  const std::optional<WarpPlan> plan = PlanWarp(corners);
  ASSERT_TRUE(plan);
  ASSERT_TRUE(RF_AutoCropDocumentImage(path));
  const cv::Mat out = cv::imread(path, cv::IMREAD_COLOR);
  // Columns carry the height H and rows the width W of the corner sides.
  const auto side = [&](int i, int j) {
    return std::hypot(corners[i].x - corners[j].x, corners[i].y - corners[j].y);
  };
  const int w = static_cast<int>(std::max(side(0, 1), side(2, 3)));
  const int h = static_cast<int>(std::max(side(1, 2), side(3, 0)));
  EXPECT_EQ(out.rows, w);
  EXPECT_EQ(out.cols, h);
  EXPECT_NE(w, h);
}

TEST_F(document_crop_test, photos_without_a_sheet_stay_untouched) {
  // Only round blobs.
  ExpectUntouched(Save(Photo(4000, 3000, {})));
}

TEST_F(document_crop_test, small_sheet_is_not_found) {
  // 1500 x 1500 full size is 187 x 187 reduced: under the 40000 area.
  const std::string path = Save(Photo(4000, 3000, {{1200, 700}, {2700, 700}, {2700, 2200}, {1200, 2200}}));
  EXPECT_TRUE(RF_DetectDocumentCorners(path).empty());
  ExpectUntouched(path);
}

TEST_F(document_crop_test, thin_strip_with_parallel_neighbouring_edges_stays_untouched) {
  // A strip 7.5 % as high as wide: its short sides are dropped as edges, so
  // the long ones meet each other.
  const std::string path = Save(Photo(8000, 2000, {{400, 720}, {7600, 720}, {7600, 1260}, {400, 1260}}));
  ExpectUntouched(path);
}

TEST_F(document_crop_test, failed_writes_leave_the_photo) {
  const std::vector<cv::Point> sheet = {{420, 330}, {3580, 420}, {3500, 2700}, {480, 2620}};
  const std::string path = Save(Photo(4000, 3000, sheet));
  if (geteuid() != 0) {
    // A read-only folder (root writes anyway, so only for other users).
    ASSERT_EQ(chmod(folder.path.c_str(), 0555), 0);
    ExpectUntouched(path);
    ASSERT_EQ(chmod(folder.path.c_str(), 0755), 0);
  }
  // A file-size limit makes the write of the result fail for every user.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ExpectUntouched(path);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  sigaction(SIGXFSZ, &previous, nullptr);
  // An extension without an encoder, and a path that is not there.
  const std::string odd = folder.file("photo.unknown");
  std::filesystem::rename(path, odd);
  ExpectUntouched(odd);
  EXPECT_FALSE(RF_AutoCropDocumentImage(folder.file("missing.jpg")));
  EXPECT_FALSE(RF_AutoCropDocumentImage(""));
}

TEST(document_crop_steps, the_earlier_candidate_stays_when_the_later_is_wider_but_lower) {
  const auto quad = [](int x, int y, int w, int h) {
    Candidate c;
    c.quad = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    c.hull = c.quad;
    return c;
  };
  struct Case {
    std::vector<Candidate> candidates;
    size_t chosen;
  };
  const Case cases[] = {
      {{quad(0, 0, 300, 200), quad(0, 0, 320, 190)}, 0},  // wider but lower
      {{quad(0, 0, 300, 200), quad(0, 0, 290, 260)}, 0},  // higher but narrower
      {{quad(0, 0, 300, 200), quad(5, 5, 300, 200)}, 1},  // ties go to the later
      {{quad(0, 0, 300, 200), quad(0, 0, 310, 210), quad(0, 0, 305, 230)}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseCandidate(c.candidates), c.chosen);
}

TEST(document_crop_steps, candidates_need_four_right_angled_corners_and_area) {
  const std::vector<std::vector<cv::Point>> contours = {
      {{0, 0}, {300, 0}, {300, 200}, {0, 200}},     // 60000: a candidate
      {{0, 0}, {190, 0}, {190, 200}, {0, 200}},     // 38000: too small
      {{0, 0}, {400, 0}, {500, 200}, {100, 200}},   // parallelogram: cos 0.44
      {{0, 0}, {400, 0}, {400, 300}, {200, 450}, {0, 300}},  // five corners
  };
  const std::vector<Candidate> found = FindCandidates(contours);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].quad.size(), 4u);
}

TEST(document_crop_steps, corners_of_the_edges_and_parallel_neighbours) {
  Candidate square;
  square.quad = {{10, 10}, {310, 10}, {310, 260}, {10, 260}};
  square.hull = square.quad;
  const auto corners = RefineCorners(square);
  ASSERT_TRUE(corners);
  ASSERT_EQ(corners->size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const cv::Point2f expected = square.quad[(i + 1) % 4];  // edge i meets edge i + 1 at vertex i + 1
    EXPECT_NEAR((*corners)[i].x, expected.x, 1e-3);
    EXPECT_NEAR((*corners)[i].y, expected.y, 1e-3);
  }
  // A strip whose short sides are no edges: the long sides are neighbours
  // and parallel, so there is no corner.
  Candidate strip;
  strip.quad = {{0, 0}, {900, 0}, {900, 60}, {0, 60}};
  strip.hull = strip.quad;
  EXPECT_FALSE(RefineCorners(strip));
}

TEST(document_crop_steps, ordering_and_warp_plans) {
  std::vector<vl_float_point> corners = {{300.4f, 20.2f}, {310.0f, 250.0f}, {10.6f, 260.0f}, {9.8f, 10.0f}};
  RF_OrderCorners(corners);
  const std::vector<std::pair<float, float>> expected = {{10, 10}, {300, 20}, {310, 250}, {11, 260}};
  ASSERT_EQ(corners.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(corners[i].x, expected[i].first) << i;
    EXPECT_EQ(corners[i].y, expected[i].second) << i;
  }
  const std::optional<WarpPlan> plan = PlanWarp(corners);
  ASSERT_TRUE(plan);
  // W = max(|p0 p1| = 290.17, |p2 p3| = 299.17), H = max(|p1 p2| = 230.22,
  // |p3 p0| = 250.00); the first edge is flat, so W columns and H rows.
  EXPECT_EQ(plan->columns, 299);
  EXPECT_EQ(plan->rows, 250);
  EXPECT_EQ(plan->targets[2].x, 299.0f);
  EXPECT_EQ(plan->targets[2].y, 250.0f);
  // Sides under 2 pixels give no output.
  EXPECT_FALSE(PlanWarp({{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
  EXPECT_FALSE(PlanWarp({{0, 0}, {1, 0}}));
}

}  // namespace
