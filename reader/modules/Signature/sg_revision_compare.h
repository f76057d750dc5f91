// The signed revision of a signature against the current file: every
// object a later section writes, frees or redirects is judged default-deny
// against the DocMDP level and the signature's field locks.
#pragma once

#include <cstdint>

class CSG_SignatureDict;

// 0 no change, 2 a change the signature does not permit, 3 only permitted
// changes (flags tell which). A signature not in the revision list gives 1.
int SG_CompareSignatureWithCurrent(CSG_SignatureDict* dict, uint32_t* flags);
