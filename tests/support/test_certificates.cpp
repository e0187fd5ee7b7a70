/*
 * Builds a throw-away CA and one server certificate with OpenSSL, both on P-256 keys and signed
 * with SHA-256, and returns them with the server key as PEM text. make_test_certificates first
 * makes the self-signed CA. It then makes the server certificate, taking the issuer name and
 * authority key identifier from that CA and signing it with the CA key. Every OpenSSL object is
 * held in a unique_ptr with its matching free function, so an exception thrown by check at any
 * step releases everything made so far.
 */
#include "test_certificates.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <random>
#include <stdexcept>

namespace tavrino::testing {

namespace {

// Turns an OpenSSL free function into a deleter type, so each unique_ptr alias below frees its
// object with the right call.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* pointer) const {
        Free(pointer);
    }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

void check(bool ok, const char* step) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + step + " failed");
}

Key new_key() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The issuer is given so that keyid:always in the authority key identifier can copy the
    // issuer's subject key identifier. For the CA, the certificate is its own issuer.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    check(extension != nullptr, "extension");
    check(X509_add_ext(certificate, extension.get(), -1) == 1, "adding an extension");
}

// Subject, validity and key; extensions and signature are the caller's.
Certificate new_certificate(const char* common_name, EVP_PKEY* key) {
    Certificate certificate(X509_new());
    check(certificate != nullptr, "X509_new");
    // One generator for the whole process, seeded once from random_device. The shift below keeps
    // each serial under 2^63.
    static std::mt19937_64 serials{std::random_device{}()};
    // The value 2 means X.509 version 3, which the extensions added later require.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate.get()), serials() >> 1);
    // Valid from an hour ago, so a clock a little behind does not matter.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    // Valid for seven days from now: 7 × 24 × 3600 seconds.
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 7 * 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                               0);
    return certificate;
}

std::string pem_of(X509* certificate) {
    Bio bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), certificate) == 1, "writing a certificate");
    char* data = nullptr;
    // The memory BIO still owns these bytes. They are copied into the string before the BIO is
    // freed on return.
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string pem_of(EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()));
    // Written unencrypted: no cipher and no passphrase.
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "writing a key");
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

TestCertificates make_test_certificates(const std::string& subject_alt_names) {
    Key ca_key = new_key();
    Certificate ca = new_certificate("Tavrino Test CA", ca_key.get());
    // Self-signed: the issuer name is the CA's own subject name.
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // The server's authority key identifier (keyid:always) reads this extension from the CA, so it
    // must exist before the server certificate is built.
    add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "signing the CA");

    Key server_key = new_key();
    Certificate server = new_certificate("Tavrino fake service", server_key.get());
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    add_extension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    // Passed to OpenSSL as given; text it cannot parse makes check throw "test certificate:
    // extension failed".
    add_extension(server.get(), ca.get(), NID_subject_alt_name, subject_alt_names.c_str());
    add_extension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    check(X509_sign(server.get(), ca_key.get(), EVP_sha256()) > 0, "signing the server certificate");

    return {pem_of(ca.get()), pem_of(server.get()), pem_of(server_key.get())};
}

}  // namespace tavrino::testing
