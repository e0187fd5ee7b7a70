#pragma once
// A throw-away PKI for tests: a CA and one server certificate signed by it, both made at run time.
#include <string>

namespace tavrino::testing {

struct TestCertificates {
    std::string ca_pem;
    std::string server_certificate_pem;
    std::string server_key_pem;
};

// `subject_alt_names` in OpenSSL's configuration syntax, e.g. "IP:127.0.0.1,DNS:localhost".
// Throws std::runtime_error when OpenSSL refuses a step.
TestCertificates make_test_certificates(const std::string& subject_alt_names);

}  // namespace tavrino::testing
