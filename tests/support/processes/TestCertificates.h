// TestCertificates: a certificate authority made at test time with the openssl command, and the
// server certificates the loopback stubs of outside services present: one for "localhost",
// 127.0.0.1 and ::1 signed by that authority, one signed by it for another host name, and one
// for "localhost" that nobody trusts (self-signed). The programs under test trust only that
// authority once SSL_CERT_FILE names its certificate and SSL_CERT_DIR an empty folder
// (environment()). Made once per test program (instance()); its files live as long as the
// program. Any thread after it is made.
#pragma once

#include "tests/support/processes/TempDir.h"

#include <map>
#include <string>

namespace vantrel::test {

struct ServerCertificate {
    std::string certificateFile;  // PEM
    std::string keyFile;          // PEM, without a pass phrase
};

class TestCertificates {
  public:
    // Throws std::runtime_error when the openssl command fails.
    static const TestCertificates& instance();

    const std::string& authorityFile() const { return authority; }
    const ServerCertificate& localhost() const { return localhost_; }
    const ServerCertificate& otherHost() const { return otherHost_; }  // "other.example"
    const ServerCertificate& untrusted() const { return untrusted_; }

    // SSL_CERT_FILE and SSL_CERT_DIR for a program that must trust only the test authority.
    std::map<std::string, std::string> environment() const;
    // Sets them in this process, before its first TLS context is made.
    void trustInThisProcess() const;

  private:
    TestCertificates();
    // A key and a certificate for the subject alternative names, signed by the authority (or
    // self-signed when signed is false).
    ServerCertificate makeServerCertificate(const std::string& name, const std::string& altNames,
                                            bool signed_);

    TempDir directory;
    std::string authority;
    std::string authorityKey;
    std::string emptyFolder;
    ServerCertificate localhost_;
    ServerCertificate otherHost_;
    ServerCertificate untrusted_;
};

}  // namespace vantrel::test
