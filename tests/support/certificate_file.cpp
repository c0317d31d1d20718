/*
 * Writes a PEM text to a uniquely named file in the system temporary directory, and removes the
 * file when the object is destroyed.
 */
#include "tests/support/certificate_file.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <stdexcept>

namespace tarvo::test {

CertificateFile::CertificateFile(const std::string& pem) {
    // The process id plus a counter shared by every instance keeps names distinct across threads
    // and across test processes that run at once.
    static std::atomic<int> count = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("tarvo-ca-" + std::to_string(::getpid()) + "-" + std::to_string(++count) + ".pem");
    std::ofstream out(path_, std::ios::binary);
    out << pem;
    // A failed open or write leaves the stream failed, and the constructor then throws.
    if (!out) throw std::runtime_error("cannot write " + path_.string());
}

CertificateFile::~CertificateFile() {
    // The error_code overload keeps the destructor from throwing when the file is already gone.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

}  // namespace tarvo::test
