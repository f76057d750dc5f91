// A whole update run (checks, SHA-256 of every file into a private staging
// folder, atomic replacement, plug-in links) of a 200 MB tree of 2,000 files,
// against the floor of the same work done by the system's tools: `cp -a`
// of the tree followed by `sha256sum` of every copied file.
#include <benchmark/benchmark.h>

#include "app/updater/updater.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <random>
#include <string>

namespace {

// Times the installation of one generated update against a plain copy and hash of the same folder.
// The tree is built once, on first use: random files, an updater file and an update.xml listing a
// SHA-256 for each random file. Before every iteration, with the clock stopped, one row puts back
// a minimal installation and the other deletes its last copy, so that each pass starts alike. Both
// report 2000 * 102,400 = 204,800,000 bytes per iteration.
constexpr int k_files = 2000;
constexpr int k_file_size = 100 * 1024;

// Gives what the command wrote to standard output; the text is empty both when nothing was written
// and when popen failed.
std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

struct UpdateTree {
  QTemporaryDir root;
  QString update;
  UpdateTree() {
    update = root.path() + "/update";
    std::mt19937 rng(2000);
    QByteArray bytes(k_file_size, '\0');
    for (int i = 0; i < k_files; ++i) {
      // Twenty folders of 100 files each: file 27 becomes d7/f27.bin.
      const QString rel = QString("d%1/f%2.bin").arg(i % 20).arg(i);
      QDir().mkpath(update + "/d" + QString::number(i % 20));
      for (auto& b : bytes) b = static_cast<char>(rng());
      QFile f(update + '/' + rel);
      if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    }
    QFile updater(update + "/update");
    if (updater.open(QIODevice::WriteOnly)) updater.write("updater");
    // The digests come from sha256sum, as a publisher would list them.
    const std::string sums = Run("cd '" + update.toStdString() + "' && find d* -type f -print0 | xargs -0 sha256sum");
    QByteArray xml = "<update><app><version>2.0</version></app><files>\n";
    // A sha256sum line is 64 hex digits, two separator characters and the path, hence left(64) and
    // mid(66). The paths are relative to the update folder because the command first changes into
    // it.
    for (const QString& line : QString::fromStdString(sums).split('\n', Qt::SkipEmptyParts))
      xml += "<file path=\"" + line.mid(66).toUtf8() + "\" sha256=\"" + line.left(64).toUtf8() + "\"/>\n";
    xml += "</files></update>\n";
    QFile description(update + "/update.xml");
    if (description.open(QIODevice::WriteOnly)) description.write(xml);
  }
};

const UpdateTree& Tree() {
  static const UpdateTree tree;
  return tree;
}

// Removes what the last run installed, then leaves one small executable file, Corvid, for the next
// run to start from.
void MakeInstallation(const QString& install) {
  QDir(install).removeRecursively();
  QDir().mkpath(install);
  QFile program(install + "/Corvid");
  if (program.open(QIODevice::WriteOnly)) program.write("#!/bin/sh\n");
  program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void BM_UpdaterVerifyAndInstall(benchmark::State& state) {
  const UpdateTree& tree = Tree();
  const QString install = tree.root.path() + "/X";
  UpdaterSettings settings;
  settings.updater_file = tree.update + "/update";
  settings.installation_folder = install;
  settings.plugin_folder = tree.root.path() + "/plugins";
  settings.vendor_domain = "morrow.com";
  for (auto _ : state) {
    state.PauseTiming();
    MakeInstallation(install);
    state.ResumeTiming();
    if (RunUpdate(settings, {install}) != 0) state.SkipWithError("update failed");
  }
  state.SetBytesProcessed(state.iterations() * int64_t(k_files) * k_file_size);
}
BENCHMARK(BM_UpdaterVerifyAndInstall)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CpThenSha256sum(benchmark::State& state) {
  const UpdateTree& tree = Tree();
  const std::string copy = (tree.root.path() + "/cp").toStdString();
  for (auto _ : state) {
    state.PauseTiming();
    // With the folder still there, cp -a would put the new copy inside it, as cp/update.
    QDir(QString::fromStdString(copy)).removeRecursively();
    state.ResumeTiming();
    Run("cp -a '" + tree.update.toStdString() + "' '" + copy + "' && cd '" + copy +
        "' && find . -type f -print0 | xargs -0 sha256sum > /dev/null");
  }
  state.SetBytesProcessed(state.iterations() * int64_t(k_files) * k_file_size);
}
// Real time is used because the work is done by child processes, whose CPU time the library does
// not count for this one.
BENCHMARK(BM_CpThenSha256sum)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
