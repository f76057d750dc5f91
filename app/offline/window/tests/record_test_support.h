// A fixture project for the navigation and record-list tests: the settings
// of a signed-in site user and the project's files in the data tree, each
// written by the test that needs it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include "app/offline/window/tests/window_test_support.h"

class FixtureProject {
 public:
  static constexpr const char* kServer = "https://trial.example.org:8443";
  static constexpr const char* kUser = "site01";
  static constexpr const char* kProject = "p1";

  // Settings of a site user in project p1, centre c1, group A, subject s1.
  static void SignIn(int userType = 0);
  static void Set(const char* key, const QString& value);
  static QString Get(const char* key);

  // Files of the user's and the project's folders (folders made).
  static QString WriteUserFile(const QString& name, const QByteArray& bytes);
  static QString WriteProjectFile(const QString& name, const QByteArray& bytes);
  // projects.json with p1 (centres c1 "01:North" and c2 "02:South", groups
  // "A;B") and p2; subjects.json with s1 (group A, centre c1), s2 (group A,
  // centre c1) and s3 (group B, centre c2).
  static void WriteProjectsAndSubjects();
  // A small PDF with one page.
  static QByteArray SmallPdf();
};

// A self-signed certificate with the common name, as PEM.
QByteArray TestCertificatePem(const char* commonName);
