// velmora-cli publish: makes an update server's folder that anyone can host.
//
//   velmora-cli publish keygen PRIVATE PUBLIC
//   velmora-cli publish sign --key PRIVATE [--digit N] [--program-version V.BB] [--helper-version V.BB]
//                            [--help-date YYYYMMDD] [--list-date YYYYMMDD] PROGRAMDIR SERVERDIR
//
// keygen writes a new Ed25519 key pair: the private key as PEM readable by its owner only (never
// over an existing file), the public key as the 64 hexadecimal digits that go into the [update]
// "PublicKey" setting. sign copies Velmora, VelmoraUpdate, Velmora.html and Velmora.dpl of
// PROGRAMDIR to SERVERDIR/Velmora/ under their server names and writes the signed record
// SERVERDIR/Velmora/Velmora.ver. Exit status: 0 done, 1 failed, 64 usage.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "drives/driveFile.h"
#include "update/publish.h"
#include "update/updateCrypto.h"

namespace velmora::cli {
namespace {

constexpr int kExitFailed = 1;

struct SignOptions {
    std::string key, programDir, serverDir;
    int digit = 0;
    std::string programVersion, helperVersion;
    std::int32_t helpDate = 0, listDate = 0;
};

// VERSION.BUILD with the version as a whole number (101 = 1.01), as the drive list writes it.
bool parseVersion(const std::string& text, std::int32_t& version, std::int32_t& build) {
    const std::size_t point = text.find('.');
    if (point == std::string::npos || point == 0 || point + 1 == text.size()) return false;
    try {
        std::size_t used = 0;
        const long v = std::stol(text.substr(0, point), &used);
        if (used != point) return false;
        const long b = std::stol(text.substr(point + 1), &used);
        if (used != text.size() - point - 1) return false;
        if (v <= 0 || v > 1000000 || b < 0 || b > 1000000) return false;
        version = static_cast<std::int32_t>(v);
        build = static_cast<std::int32_t>(b);
        return true;
    } catch (...) {
        return false;
    }
}

int runKeygen(const std::string& privatePath, const std::string& publicPath) {
    const auto key = SigningKey::generate();
    std::string why;
    if (!key) {
        std::fprintf(stderr, "velmora-cli: cannot generate a key\n");
        return kExitFailed;
    }
    if (!key->savePrivate(privatePath, &why)) {
        std::fprintf(stderr, "velmora-cli: %s\n", why.c_str());
        return kExitFailed;
    }
    const std::string text = hexText(key->publicKey());
    FILE* f = std::fopen(publicPath.c_str(), "wx");
    if (!f || std::fprintf(f, "%s\n", text.c_str()) < 0 || std::fclose(f) != 0) {
        std::fprintf(stderr, "velmora-cli: cannot write \"%s\" (it must not exist yet)\n", publicPath.c_str());
        return kExitFailed;
    }
    std::printf("public key: %s\n", text.c_str());
    return 0;
}

int runSign(const SignOptions& o) {
    PublishRequest r;
    r.programFolder = o.programDir;
    r.serverFolder = o.serverDir;
    r.digit = o.digit;
    r.helpDate = o.helpDate;
    r.listDate = o.listDate;
    r.programVersion = kVelmoraProgramVersion;
    r.programBuild = kVelmoraProgramBuild;
    r.helperVersion = kVelmoraUpdateVersion;
    r.helperBuild = kVelmoraUpdateBuild;
    if ((!o.programVersion.empty() && !parseVersion(o.programVersion, r.programVersion, r.programBuild)) ||
        (!o.helperVersion.empty() && !parseVersion(o.helperVersion, r.helperVersion, r.helperBuild))) {
        std::fprintf(stderr, "velmora-cli: a version is written VERSION.BUILD, e.g. 101.2 for 1.01 build 2\n");
        return kExitUsage;
    }
    std::string why;
    const auto key = SigningKey::load(o.key, &why);
    if (!key) {
        std::fprintf(stderr, "velmora-cli: %s\n", why.c_str());
        return kExitFailed;
    }
    const PublishResult result = publishUpdate(r, *key);
    if (!result.ok) {
        std::fprintf(stderr, "velmora-cli: %s\n", result.error.c_str());
        return kExitFailed;
    }
    for (const UpdateFile f : kUpdateFiles) {
        const FileVersion& v = result.record[f];
        if (v.size == 0) continue;
        std::printf("%s: %s, %u bytes\n", updateFileName(f).c_str(), versionText(f, v).c_str(), v.size);
    }
    std::printf("signed by %s, file set %d\n", hexText(key->publicKey()).c_str(), o.digit);
    return 0;
}

}  // namespace

void registerPublishCommand(CLI::App& app, int& exitCode) {
    CLI::App* publish = app.add_subcommand("publish", "make an update server's folder, signed with your key");
    publish->require_subcommand(1);

    auto keyPaths = std::make_shared<std::pair<std::string, std::string>>();
    CLI::App* keygen = publish->add_subcommand("keygen", "write a new Ed25519 key pair");
    keygen->add_option("PRIVATE", keyPaths->first, "private key file to create (PEM, owner only)")->required();
    keygen->add_option("PUBLIC", keyPaths->second, "public key file to create (the PublicKey setting)")->required();
    keygen->callback([keyPaths, &exitCode] { exitCode = runKeygen(keyPaths->first, keyPaths->second); });

    auto o = std::make_shared<SignOptions>();
    CLI::App* sign = publish->add_subcommand(
        "sign", "copy a program folder's files to SERVERDIR/Velmora/ and write the signed record Velmora.ver");
    sign->add_option("--key", o->key, "private key file (from publish keygen)")->required();
    sign->add_option("--digit", o->digit, "file set digit in the server's file names")
        ->check(CLI::Range(0, 9))
        ->default_val(0);
    sign->add_option("--program-version", o->programVersion,
                     "version of Velmora as VERSION.BUILD (101.2 = 1.01 build 2); default this build's");
    sign->add_option("--helper-version", o->helperVersion,
                     "version of VelmoraUpdate as VERSION.BUILD; default this build's");
    sign->add_option("--help-date", o->helpDate, "date of the help file, YYYYMMDD; default its last-write date")
        ->check(CLI::Range(19700101, 99991231));
    sign->add_option("--list-date", o->listDate, "date of the drive list, YYYYMMDD; default its own drivelist version")
        ->check(CLI::Range(19700101, 99991231));
    sign->add_option("PROGRAMDIR", o->programDir, "folder with Velmora, VelmoraUpdate, Velmora.html, Velmora.dpl")
        ->required();
    sign->add_option("SERVERDIR", o->serverDir, "web server root to fill (Velmora/ is made below it)")->required();
    sign->callback([o, &exitCode] { exitCode = runSign(*o); });
}

}  // namespace velmora::cli
