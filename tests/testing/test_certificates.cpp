/*
 * Builds X.509 certificates in memory with OpenSSL and hands them out as PEM text. Each goes
 * through the same steps: key, subject, validity and serial first, then the issuer name, then the
 * extensions, and the signature last because it covers everything before it. An authority keeps
 * its key and certificate for its whole life and signs what it issues with them. The OpenSSL
 * objects of issued and self-signed certificates are freed before returning, so callers hold only
 * strings.
 */
#include "testing/test_certificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <fstream>

namespace arv::testing {
namespace {

// Shared by every certificate made in the process, so two from the same issuer do not carry the
// same serial number.
std::atomic<long> nextSerial{1000};

std::string pemOf(X509* certificate) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char* data = nullptr;
    // data points into the BIO's own memory, so the text is copied by its size before BIO_free
    // releases it.
    const long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return text;
}

std::string pemOf(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher and no passphrase are given, so the key is written unencrypted and loads without a
    // prompt.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return text;
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Values such as "hash" and "keyid:always" are computed from the subject and issuer given
    // here, so both must already hold what these read.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (extension == nullptr) return;
    // X509_add_ext appends a copy (-1 means at the end), so the extension still has to be freed
    // here.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for key with its subject, validity and serial; issuer and extensions follow.
X509* newCertificate(EVP_PKEY* key, const std::string& commonName, int fromDays, int toDays) {
    X509* certificate = X509_new();
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), nextSerial++);
    // Days from now become seconds: -1 gives -86400, a start one day ago. Two negative offsets
    // make an expired certificate, two positive ones a certificate not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(certificate), static_cast<long>(fromDays) * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(certificate), static_cast<long>(toDays) * 86400L);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    return certificate;
}

std::string joinNames(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) {
        if (!joined.empty()) joined += ",";
        joined += name;
    }
    return joined;
}

void addServerExtensions(X509* certificate, X509* issuer, const CertificateOptions& options) {
    addExtension(certificate, issuer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate, issuer, NID_ext_key_usage, "serverAuth");
    if (!options.Names.empty())
        addExtension(certificate, issuer, NID_subject_alt_name, joinNames(options.Names));
}

}  // namespace

struct TestAuthority::Keys {
    EVP_PKEY* Key = nullptr;
    X509* Certificate = nullptr;
};

TestAuthority::TestAuthority(std::string commonName) : keys_(new Keys) {
    keys_->Key = EVP_EC_gen("P-256");
    keys_->Certificate = newCertificate(keys_->Key, commonName, -1, 365);
    // Issuer equals subject, which makes this a root certificate.
    X509_set_issuer_name(keys_->Certificate, X509_get_subject_name(keys_->Certificate));
    addExtension(keys_->Certificate, keys_->Certificate, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(keys_->Certificate, keys_->Certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Hashes the public key set in newCertificate. issue() needs this identifier on the
    // authority's certificate to fill in the authority key identifier.
    addExtension(keys_->Certificate, keys_->Certificate, NID_subject_key_identifier, "hash");
    X509_sign(keys_->Certificate, keys_->Key, EVP_sha256());
    certificatePem_ = pemOf(keys_->Certificate);
}

TestAuthority::~TestAuthority() {
    X509_free(keys_->Certificate);
    EVP_PKEY_free(keys_->Key);
    delete keys_;
}

TestCertificate TestAuthority::issue(const CertificateOptions& options) const {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = newCertificate(key, options.CommonName, options.ValidFromDays, options.ValidToDays);
    X509_set_issuer_name(certificate, X509_get_subject_name(keys_->Certificate));
    addServerExtensions(certificate, keys_->Certificate, options);
    addExtension(certificate, keys_->Certificate, NID_authority_key_identifier, "keyid:always");
    // The authority's key signs, while the certificate carries the new key's public half.
    X509_sign(certificate, keys_->Key, EVP_sha256());
    TestCertificate made{pemOf(certificate), pemOf(key)};
    X509_free(certificate);
    EVP_PKEY_free(key);
    return made;
}

bool TestAuthority::writeCertificate(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << certificatePem_;
    return static_cast<bool>(out);
}

TestCertificate selfSignedCertificate(const CertificateOptions& options) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = newCertificate(key, options.CommonName, options.ValidFromDays, options.ValidToDays);
    X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
    // The certificate stands in as its own issuer, and its own key signs it below.
    addServerExtensions(certificate, certificate, options);
    X509_sign(certificate, key, EVP_sha256());
    TestCertificate made{pemOf(certificate), pemOf(key)};
    X509_free(certificate);
    EVP_PKEY_free(key);
    return made;
}

}  // namespace arv::testing
