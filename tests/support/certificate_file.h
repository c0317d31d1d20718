// A test server's certificate written to a temporary file, for clients that are told to
// trust it as a CA (curl's --cacert, TARVO_CA_FILE). The file goes with the object.
#pragma once

#include <filesystem>
#include <string>

namespace tarvo::test {

class CertificateFile {
  public:
    explicit CertificateFile(const std::string& pem);
    ~CertificateFile();
    CertificateFile(const CertificateFile&) = delete;
    CertificateFile& operator=(const CertificateFile&) = delete;

    [[nodiscard]] std::string Path() const { return path_.string(); }

  private:
    std::filesystem::path path_;
};

}  // namespace tarvo::test
