// tarvolink-mkimage: writes an AP, kernel or firmware image file.
#include "qx_version.h"
#include "values.h"

#include "proto/crypto.h"
#include "proto/image.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// Printed word for word for --help and -h. The limits it states (a 16 MiB body and a 16-character
// key) are the same ones main checks when it parses the options.
constexpr const char *kUsage =
    R"(Usage: tarvolink-mkimage --type ap|kernel|firmware -o FILE [options]
Writes an image file: a 128-byte header and a body.

  --type ap|kernel|firmware
  -o FILE               where to write the image
  --size BYTES          body of random bytes (default 65536; at most 16 MiB)
  --body FILE           take the body from FILE instead
  --ap-name NAME        AP name (default demo.exe)
  --ap-id N             AP id (default 0x1001)
  --ap-version X.Y      AP version (default 1.0)
  --kernel X.Y[.Z]      kernel version of a kernel or firmware image (default 2.1)
  --with-ap             a firmware image that carries an AP
  --lower-case          "ap01" magic for an AP image
  --key PRIVATEKEY      bind the image to this private key (at most 16 characters)
  --seed N              seed of the random body (default 1)
  --help                this text
  --version             print the version and exit
)";

// Prints the message on stderr after the tool's name and returns 2, the exit status for every
// usage or I/O error, so each caller can just write return fail(...).
int fail(const std::string &message)
{
    std::fprintf(stderr, "tarvolink-mkimage: %s\n", message.c_str());
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    using namespace qxci::proto;
    // Versions are packed with the major number in the top byte and the minor in the next one, so
    // 0x01000000 is AP version 1.0 and 0x02010000 is kernel 2.1, matching the defaults in the
    // usage text.
    ImageSpec wanted;
    bool typeGiven = false;
    std::string output, bodyPath, apName = "demo.exe", key;
    uint64_t size = 65536, seed = 1;
    wanted.apId = 0x1001;
    wanted.apVersion = 0x01000000;
    wanted.kernelVersion = 0x02010000;

    // Flags that take no value are handled first. Every other option takes the next argument
    // before its name is checked, so an unknown option at the very end is reported as needing a
    // value.
    for (int i = 1; i < argc; ++i) {
        std::string_view opt = argv[i];
        if (opt == "--help" || opt == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (opt == "--version") {
            std::fputs("tarvolink-mkimage " QX_VERSION "\n", stdout);
            return 0;
        }
        if (opt == "--with-ap") {
            wanted.firmwareWithAp = true;
            continue;
        }
        if (opt == "--lower-case") {
            wanted.lowerCaseMagic = true;
            continue;
        }
        if (i + 1 >= argc)
            return fail(std::string(opt) + " needs a value (see --help)");
        std::string_view v = argv[++i];
        // Reports the option and its value exactly as typed.
        auto bad = [&] {
            return fail("bad value for " + std::string(opt) + ": '" + std::string(v) + "'");
        };
        if (opt == "--type") {
            if (v == "ap")
                wanted.type = ImageType::AP;
            else if (v == "kernel")
                wanted.type = ImageType::Kernel;
            else if (v == "firmware")
                wanted.type = ImageType::Firmware;
            else
                return bad();
            typeGiven = true;
        } else if (opt == "-o") {
            output = std::string(v);
        } else if (opt == "--size") {
            // parseUnsigned caps the size at kMaxImageBody. The size only matters when no --body
            // is given, because a body file replaces the random body.
            auto n = qxsim::parseUnsigned(v, kMaxImageBody);
            if (!n)
                return bad();
            size = *n;
        } else if (opt == "--body") {
            bodyPath = std::string(v);
        } else if (opt == "--ap-name") {
            if (v.size() > 39 || !qxsim::isPrintableAscii(v))
                return bad();
            apName = std::string(v);
        } else if (opt == "--ap-id") {
            auto n = qxsim::parseUnsigned(v, 0xFFFFFFFFu);
            if (!n)
                return bad();
            wanted.apId = uint32_t(*n);
        } else if (opt == "--ap-version") {
            auto n = qxsim::parseApVersion(v);
            if (!n)
                return bad();
            wanted.apVersion = *n;
        } else if (opt == "--kernel") {
            auto n = qxsim::parseKernelVersion(v);
            if (!n)
                return bad();
            wanted.kernelVersion = *n;
        } else if (opt == "--key") {
            // An empty value is refused, so key stays empty only when --key is absent.
            if (v.empty() || v.size() > 16)
                return bad();
            key = std::string(v);
        } else if (opt == "--seed") {
            auto n = qxsim::parseUnsigned(v, UINT64_MAX);
            if (!n)
                return bad();
            seed = *n;
        } else {
            return fail("unknown option '" + std::string(opt) + "' (see --help)");
        }
    }
    // Checked after the loop, so the options may come in any order.
    if (!typeGiven || output.empty())
        return fail("--type and -o are required (see --help)");
    // libsodium has to be initialised before buildImage runs.
    if (!cryptoInit())
        return fail("libsodium cannot be initialised");

    std::vector<uint8_t> body;
    if (!bodyPath.empty()) {
        // The file is read in full and only then checked against kMaxImageBody, so a file that is
        // too large fails after it has been loaded.
        std::ifstream in(bodyPath, std::ios::binary);
        if (!in)
            return fail("cannot read " + bodyPath);
        body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (body.size() > kMaxImageBody)
            return fail(bodyPath + " is larger than 16 MiB");
    } else {
        // The random body depends only on --seed and --size. Each byte is the low byte of one
        // mt19937_64 draw, so the same seed and size always give the same body.
        std::mt19937_64 rng(seed);
        body.resize(size);
        for (auto &b : body)
            b = uint8_t(rng());
    }

    // A kernel image names no AP; a firmware image only when it carries one.
    bool carriesAp = wanted.type == ImageType::AP ||
                     (wanted.type == ImageType::Firmware && wanted.firmwareWithAp);
    // For example, --type kernel --ap-id 5 still writes AP id 0, version 0 and an empty name.
    if (!carriesAp) {
        wanted.apId = 0;
        wanted.apVersion = 0;
        apName.clear();
    }
    // An AP image carries no kernel version, whatever --kernel said.
    if (wanted.type == ImageType::AP)
        wanted.kernelVersion = 0;
    wanted.apName = apName;
    auto image = buildImage(wanted, body, key);

    // trunc replaces an existing file. The stream is checked after close, so a failure while
    // writing or flushing is also reported.
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(image.data()), std::streamsize(image.size()));
    out.close();
    if (!out)
        return fail("cannot write " + output);
    return 0;
}
