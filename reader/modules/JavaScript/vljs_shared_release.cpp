// libnode is built without type information and releases the shared
// pointers it made through libstdc++'s out-of-line release path, which
// every program carries as a weak copy of its own. In a sanitizer build a
// copy compiled with the vptr check reports a false type mismatch on
// libnode's objects; which weak copy the linker keeps depends on link order.
// This file (built without the check, as the whole module is) gives the
// program one strong definition that wins over every weak copy, and the
// module's link interface makes every program that links it take this file.
#include <memory>

using VLJS_CountedBase = std::_Sp_counted_base<__gnu_cxx::_S_atomic>;

extern "C" [[gnu::used]] void vljs_shared_release_last_use(VLJS_CountedBase* self) noexcept {
  self->_M_release_last_use();
}

// std::_Sp_counted_base<_S_atomic>::_M_release_last_use_cold(), as a strong
// alias. Nothing in this file instantiates the weak copy, so the name is
// defined here once.
#define VLJS_RELEASE_COLD "_ZNSt16_Sp_counted_baseILN9__gnu_cxx12_Lock_policyE2EE24_M_release_last_use_coldEv"
asm(".globl " VLJS_RELEASE_COLD "\n"
    ".type " VLJS_RELEASE_COLD ", @function\n"
    ".set " VLJS_RELEASE_COLD ", vljs_shared_release_last_use\n");
