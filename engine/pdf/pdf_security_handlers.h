// Factories of the two built-in security handlers. The parser creates the
// handler named by the "Encrypt" dictionary's "Filter" through them; both
// return a new handler in engine memory (destroy(1) frees it), or null when
// memory runs out.
#pragma once

class pdf_securityhandler;

// "Standard": password-based RC4 / AES (revisions 2 to 5).
pdf_securityhandler* pdf_create_standard_security_handler();
// "Adobe.PubSec": the file key sealed for certificate recipients.
pdf_securityhandler* pdf_create_pubkey_security_handler();
