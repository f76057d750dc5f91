// One pass of script writes over many fields and widgets of a form. Whether
// an additional-actions dictionary or an action is used by another field or
// widget is then answered from counts taken once for the whole form, instead
// of walking every field of the form for each script written; the answers
// are those of pdf_aaction/pdf_action::is_used_elsewhere as long as the
// form's "AA" entries change only through the form layer's script setters
// while the pass runs (they report each change). A field or control added,
// renamed or deleted meanwhile (a script may do it) is noticed at the next
// question, and the form is counted again. GUI thread; passes of one form do
// not nest (an inner pass leaves the outer one in charge).
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class pdf_formfield;
class pdf_interform;
struct pdf_object_dictionary;

class CRF_ScriptPass {
 public:
  explicit CRF_ScriptPass(pdf_interform* form);
  ~CRF_ScriptPass();
  CRF_ScriptPass(const CRF_ScriptPass&) = delete;
  CRF_ScriptPass& operator=(const CRF_ScriptPass&) = delete;

  // The pass running over the form, or null.
  static CRF_ScriptPass* Active(const pdf_interform* form);

  // Another field or widget than `excluded` uses the dictionary (as its
  // "AA") or the action (under a key of its "AA"). Direct objects: false.
  bool IsAdditionalUsedElsewhere(const pdf_object_dictionary* additional, const pdf_object_dictionary* excluded);
  bool IsActionUsedElsewhere(const pdf_object_dictionary* action, const pdf_object_dictionary* excluded);
  // After a setter wrote: the owner's "AA" may now be another dictionary,
  // and the entries of `before` and `after` may have changed.
  void Changed(const pdf_object_dictionary* owner, const pdf_object_dictionary* before,
               const pdf_object_dictionary* after);

 private:
  using Key = const pdf_object_dictionary*;
  // One user as the sharing walk visits it: a field (control -1) or one of
  // its controls.
  struct User {
    pdf_formfield* field = nullptr;
    int32_t control = -1;
    Key owner = nullptr;
    pdf_object_dictionary* additional = nullptr;
    std::vector<Key> actions;  // the distinct actions its "AA" holds
  };
  struct Counts {
    int32_t total = 0;
    std::unordered_map<Key, int32_t> byOwner;
  };
  void Count();
  // Counted afresh unless the form still has the fields and controls it
  // had when counted (compared without touching the stored ones).
  void Check();
  bool SameStructure() const;
  void Read(User& user);
  void Add(const User& user, int32_t sign);
  static bool Elsewhere(const std::unordered_map<Key, Counts>& map, Key object, Key excluded);

  pdf_interform* form_;
  bool owner_ = false;
  bool counted_ = false;
  std::vector<User> users_;
  std::unordered_map<Key, std::vector<size_t>> byOwner_;
  std::unordered_map<Key, std::vector<size_t>> byAdditional_;  // may hold stale indices; users are re-read
  std::unordered_map<Key, Counts> additionals_;
  std::unordered_map<Key, Counts> actions_;
};
