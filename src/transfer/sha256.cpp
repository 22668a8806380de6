/*
 * Wraps an OpenSSL EVP digest context for SHA-256. The constructor allocates and starts it, Update
 * feeds it bytes, and FinishHex ends it into hex text. ok_ stays true only while every step has
 * succeeded; once it is false, later calls do nothing and FinishHex gives an empty text.
 */
#include "transfer/sha256.h"

#include <cstdio>

#include <openssl/evp.h>

Sha256::Sha256() : context_(EVP_MD_CTX_new()), ok_(false)
{
    ok_ = context_ != nullptr && EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(context_);  // also wipes the state, which may come from a key
}

bool Sha256::Update(const void* data, size_t length)
{
    if (ok_ && length > 0)
        ok_ = EVP_DigestUpdate(context_, data, length) == 1;
    return ok_;
}

bool Sha256::PeekHex(char* text) const
{
    text[0] = '\0';
    Sha256 copy;
    // The digest is finished on a copy of the context, so this one stays open for more bytes; a
    // failed copy leaves the copy's ok_ false and the text empty.
    copy.ok_ = ok_ && copy.context_ != nullptr && EVP_MD_CTX_copy_ex(copy.context_, context_) == 1;
    return copy.FinishHex(text);
}

bool Sha256::FinishHex(char* text)
{
    text[0] = '\0';
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!ok_ || EVP_DigestFinal_ex(context_, digest, &size) != 1 || size != 32) {
        ok_ = false;
        return false;
    }
    ok_ = false;  // finished: further updates would start from nothing
    for (unsigned int i = 0; i < size; ++i)
        snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return true;
}

void Sha256Hex(const void* data, size_t length, char* text)
{
    Sha256 sha;
    sha.Update(data, length);
    sha.FinishHex(text);
}
