/* The two functions of libsodium's core that its utils.c refers to and that the Ed25519
   subset leaves out (core.c and the random generators would bring the rest of the
   library). Signing and verifying reach neither: utils.c calls them only from the
   guarded allocator and on misuse, which the subset never uses. */
#include <sodium/core.h>
#include <sodium/randombytes.h>

#include <stdlib.h>

void sodium_misuse(void) { abort(); }

void randombytes_buf(void* const buf, const size_t size) {
    (void)buf;
    (void)size;
    abort(); /* no random numbers here: better no allocation than a predictable canary */
}
