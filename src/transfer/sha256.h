#ifndef LOGTRAWLER_TRANSFER_SHA256_H
#define LOGTRAWLER_TRANSFER_SHA256_H

#include <cstddef>

typedef struct evp_md_ctx_st EVP_MD_CTX;

// Size of a digest text: 64 lowercase hex characters and a NUL.
constexpr size_t kSha256TextSize = 65;

// SHA-256 fed in pieces, so that a whole image can be hashed in large reads
// without ever being held in memory, and a small buffer in one piece.
class Sha256 {
public:
    Sha256();
    virtual ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Adds `length` bytes. False once the digest has failed.
    bool Update(const void* data, size_t length);
    // The digest of what was added so far, as FinishHex stores it, while
    // this one can go on taking bytes: a file that only grows is hashed
    // again from where it was.
    bool PeekHex(char* text) const;
    // Ends the digest and stores its 64 hex characters and a NUL in `text`
    // (kSha256TextSize bytes). On any failure stores an empty text and
    // returns false: a digest that was not computed is never shown as one.
    bool FinishHex(char* text);

private:
    EVP_MD_CTX* context_;
    bool ok_;
};

// Stores the SHA-256 of the data as 64 lowercase hex characters and a NUL in
// `text` (at least 65 bytes); an empty text if the digest failed.
void Sha256Hex(const void* data, size_t length, char* text);

#endif
