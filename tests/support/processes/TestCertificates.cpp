/*
 * Creates, once per process, a test certificate authority and three server certificates by writing
 * a small request configuration for each into a temporary directory and running the openssl
 * command on it. The constructor makes the authority first, because the two signed server
 * certificates need its certificate and key. environment() and trustInThisProcess() then hand the
 * authority file and an empty folder to programs, or to this process, as their only source of
 * trust.
 */
#include "tests/support/processes/TestCertificates.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace vantrel::test {

namespace {

void writeFile(const std::string& fileName, const std::string& text) {
    std::ofstream(fileName) << text;
}

// Runs the openssl command with the arguments (paths without blanks); its chatter is dropped.
void openssl(const std::string& arguments) {
    const std::string command = "openssl " + arguments + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}

// EC keys on the P-256 curve; -nodes leaves each key file without a pass phrase, and each
// certificate is valid for two days from its creation.
constexpr const char* newKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2";

}  // namespace

const TestCertificates& TestCertificates::instance() {
    // A function-local static is built once even when several threads call; if the constructor
    // throws, the next call tries again.
    static const TestCertificates certificates;
    return certificates;
}

TestCertificates::TestCertificates() {
    authority = directory.file("authority.pem");
    authorityKey = directory.file("authority.key");
    emptyFolder = directory.file("no-more-authorities");
    // Nothing is ever put in this folder, so naming it in SSL_CERT_DIR adds no further
    // authorities.
    std::filesystem::create_directory(emptyFolder);
    const std::string config = directory.file("authority.cnf");
    writeFile(config,
              "[req]\ndistinguished_name = dn\nprompt = no\nx509_extensions = ext\n"
              "[dn]\nCN = Vantrel Test Authority\n"
              "[ext]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
              "subjectKeyIdentifier = hash\n");
    openssl("req -x509 -config " + config + " " + newKey + " -keyout " + authorityKey + " -out " + authority);
    localhost_ = makeServerCertificate("localhost", "DNS:localhost,IP:127.0.0.1,IP:::1", true);
    otherHost_ = makeServerCertificate("other.example", "DNS:other.example", true);
    untrusted_ = makeServerCertificate("localhost", "DNS:localhost,IP:127.0.0.1,IP:::1", false);
}

ServerCertificate TestCertificates::makeServerCertificate(const std::string& name,
                                                          const std::string& altNames, bool signed_) {
    // The "-self-signed" suffix keeps the untrusted localhost files from overwriting the signed
    // localhost ones, which share the name.
    const std::string base = directory.file(name + (signed_ ? "" : "-self-signed"));
    const std::string config = base + ".cnf";
    writeFile(config,
              "[req]\ndistinguished_name = dn\nprompt = no\nx509_extensions = ext\n[dn]\nCN = " + name +
                  "\n[ext]\nbasicConstraints = critical,CA:FALSE\nkeyUsage = critical,digitalSignature\n"
                  "extendedKeyUsage = serverAuth\nsubjectAltName = " +
                  altNames + "\n");
    ServerCertificate certificate{base + ".pem", base + ".key"};
    // With no signer, openssl signs the certificate with its own new key.
    const std::string signer = signed_ ? " -CA " + authority + " -CAkey " + authorityKey : "";
    openssl("req -x509 -config " + config + signer + " " + newKey + " -keyout " + certificate.keyFile +
            " -out " + certificate.certificateFile);
    return certificate;
}

std::map<std::string, std::string> TestCertificates::environment() const {
    return {{"SSL_CERT_FILE", authority}, {"SSL_CERT_DIR", emptyFolder}};
}

void TestCertificates::trustInThisProcess() const {
    for (const auto& [name, value] : environment()) {
        // Overwrite flag 1 replaces any value already set.
        setenv(name.c_str(), value.c_str(), 1);
    }
}

}  // namespace vantrel::test
