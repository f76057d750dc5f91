// Fakes of the reader and of the password prompts for the seal tests.
#pragma once

#include <QStringList>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "reader/framework/security/rf_seal.h"

namespace sec_test {

// Plays back scripted answers and records what was asked and shown, so a test can check both the
// result and the prompts.
class fake_password_source : public IRF_PasswordSource {
 public:
  // Answers in order; an empty optional (cancel) is given as nullptr text.
  void answer(const char* text) { answers.emplace_back(text ? 1 : 0, text ? text : ""); }
  // The prompt is recorded even when the answer is a refusal. An empty queue acts like a cancel,
  // so an unexpected extra question fails instead of waiting, and password is written only when
  // true is returned.
  bool AskPassword(const QString& prompt, QWidget* anchor, std::string* password) override {
    prompts << prompt;
    if (answers.empty()) return false;
    auto [given, text] = answers.front();
    answers.pop_front();
    if (!given) return false;
    *password = text;
    return true;
  }
  void ShowMessage(const QString& text) override { messages << text; }

  std::deque<std::pair<int, std::string>> answers;
  QStringList prompts;
  QStringList messages;
};

// Stands in for the reader with plain fields that a test may change at any time, since the getters
// read them on each call.
class fake_seal_reader : public IRF_SealReader {
 public:
  fake_seal_reader() : store(this) {}
  int32_t GetSealSources() const override { return sources; }
  QString GetUserIdentity() const override { return user; }
  bool GetCacheUserPass() const override { return cache_own; }
  bool GetCachePassForOthers() const override { return cache_others; }
  quintptr GetHostWindowId() const override { return 0; }
  QWidget* GetMainWidget() const override { return nullptr; }
  void SendHostEvent(const QString& name, const QStringList& arguments) override {
    events.emplace_back(name, arguments);
  }
  CRF_SealStore* GetSealStore() override { return &store; }
  IRF_PasswordSource* GetPasswordSource() override { return &prompts; }

  int32_t sources = 7;
  QString user;
  bool cache_own = false;
  bool cache_others = false;
  std::vector<std::pair<QString, QStringList>> events;
  fake_password_source prompts;
  // Declared last on purpose: the store gets a pointer to this reader, so the other members are
  // built before it and destroyed after it.
  CRF_SealStore store;
};

}  // namespace sec_test
