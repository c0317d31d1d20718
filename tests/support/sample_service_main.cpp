// tarvo-sample-service: the sample video service on 127.0.0.1, for trying tarvo-cli and
// the window without the real service. Prints its host, share links (of 2020, of today, of
// an image post of today), the file that holds
// its certificate (for tarvo-cli's --cacert) and a command to try, then serves until
// interrupted, and removes the certificate's file.
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "tests/support/sample_service.h"

int main(int argc, char** argv) {
    tarvo::test::SampleServiceOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--delay-ms") == 0 && i + 1 < argc) {
            options.delay = std::chrono::milliseconds(std::atoi(argv[++i]));
        } else {
            std::cerr << "Usage: tarvo-sample-service [--delay-ms N]\n";
            return 2;
        }
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // the server's threads inherit the mask

    tarvo::test::SampleService service(options);
    const std::filesystem::path certificate =
        std::filesystem::temp_directory_path() /
        ("tarvo-sample-service-" + std::to_string(service.Port()) + ".pem");
    std::ofstream(certificate) << service.CertificatePem();
    std::cout << "host " << service.Host() << "\n"
              << "link " << service.ShareLink(tarvo::test::codes::kSample) << "\n"
              << "today " << service.ShareLink(tarvo::test::codes::kToday) << "\n"
              << "images " << service.ShareLink(tarvo::test::codes::kTodayImages) << "\n"
              << "cacert " << certificate.string() << "\n"
              << "Try: tarvo-cli resolve --host " << service.Host() << " --cacert "
              << certificate.string() << " " << service.ShareLink(tarvo::test::codes::kSample)
              << "\n"
              << std::flush;
    int signal = 0;
    sigwait(&stop, &signal);
    std::filesystem::remove(certificate);
    return 0;
}
