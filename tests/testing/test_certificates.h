// Certificates made on the spot for tests: a throwaway certificate authority and the server
// certificates it signs (for an address or a name, valid, expired or not yet valid), and
// self-signed ones. Every key is new and lives only in memory or a test's own temporary folder,
// so no key or certificate is ever committed. Made with the OpenSSL API (EC P-256, SHA-256).
#pragma once

#include <string>
#include <vector>

namespace arv::testing {

struct TestCertificate {
    std::string CertificatePem;
    std::string KeyPem;
};

struct CertificateOptions {
    // subjectAltName entries: "IP:127.0.0.1", "DNS:localhost".
    std::vector<std::string> Names = {"IP:127.0.0.1", "DNS:localhost"};
    std::string CommonName = "127.0.0.1";
    int ValidFromDays = -1;  // relative to now
    int ValidToDays = 30;
};

class TestAuthority {
public:
    explicit TestAuthority(std::string commonName = "Test Authority");
    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    const std::string& certificatePem() const { return certificatePem_; }
    // A server certificate this authority signs.
    TestCertificate issue(const CertificateOptions& options = {}) const;
    // Writes the authority's certificate as PEM; false when it cannot.
    bool writeCertificate(const std::string& path) const;

private:
    struct Keys;
    Keys* keys_;
    std::string certificatePem_;
};

// A server certificate signed by its own key (no authority stands behind it).
TestCertificate selfSignedCertificate(const CertificateOptions& options = {});

}  // namespace arv::testing
