// Set-up shared by the security benchmarks: a temporary folder, a SoftHSM2
// token made with the softhsm2-util and pkcs11-tool programs, and a minimal
// security host.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <QString>
#include <QStringList>
#include <cstdio>
#include <string>

#include "reader/framework/security/rf_security_host.h"

namespace bench_security {

// Builds the throwaway surroundings a security benchmark needs. make_token works inside a folder
// the caller has made, runs its programs through shell, and changes the environment of the whole
// process; bench_host then answers from two public fields the caller fills in before installing
// it.
inline const char* kSoftHsm = "/usr/lib/softhsm/libsofthsm2.so";

inline std::string make_temp_dir() {
  // mkdtemp overwrites the X's, so this must be a writable array; the result points into it and is
  // copied into the returned string.
  char pattern[] = "/tmp/vl_bench_security_XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "";
}

inline bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A token labelled "bench" with PIN 123456 in `dir`; SOFTHSM2_CONF is set.
inline bool make_token(const std::string& dir) {
  const std::string conf = dir + "/softhsm2.conf";
  FILE* file = std::fopen(conf.c_str(), "w");
  if (!file) return false;
  std::fprintf(file, "directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\n", dir.c_str());
  std::fclose(file);
  // Set before softhsm2-util starts, which inherits it and so finds this configuration.
  setenv("SOFTHSM2_CONF", conf.c_str(), 1);
  // The token folder is made before the token is initialised in it.
  return shell("mkdir -p " + dir + "/tokens") &&
         shell("softhsm2-util --init-token --free --label bench --so-pin 87654321 --pin 123456");
}

class bench_host : public IRF_SecurityHost {
 public:
  QString GetAppFolder() const override { return app_folder; }
  QString GetUserDataFolder() const override { return app_folder + "/data"; }
  bool IsClientMode() const override { return false; }
  QString GetOcspUrl() const override { return QString(); }
  QString MapDomain(const QString&) const override { return QString(); }
  x509_store_st* GetTrustStore() const override { return nullptr; }
  void WriteLog(int32_t, const QString&) override {}
  QString GetPreferenceString(const QString&, const QString& fallback) const override { return fallback; }
  // Gives the module list whatever is asked, so the arguments play no part.
  QStringList GetPreferenceChildAttributes(const QString&, const QString&, const QString&) const override {
    return modules;
  }
  float GetScaleX() const override { return 1.0f; }
  float GetScaleY() const override { return 1.0f; }
  QString app_folder;
  QStringList modules;
};

}  // namespace bench_security
