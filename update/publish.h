#pragma once
// Building an update server's folder from a program folder: the files renamed for the server
// (<server>/Velmora/Velmora<digit>, VelmoraUpdate<digit>, Velmora<digit>.html,
// Velmora<digit>.dpl) and the signed record /Velmora/Velmora.ver. Any static web server over
// the folder then serves the update (python3 -m http.server, nginx, ...).
#include <cstdint>
#include <string>

#include "update/updateCrypto.h"
#include "update/versionRecord.h"

namespace velmora {

struct PublishRequest {
    std::string programFolder;  // holds Velmora, VelmoraUpdate, Velmora.html, Velmora.dpl
    std::string serverFolder;   // the web server's root; Velmora/ is made below it
    int digit = 0;              // file set digit 0-9
    // Versions of the program and the helper (100 = 1.00) and their builds.
    std::int32_t programVersion = 0, programBuild = 0;
    std::int32_t helperVersion = 0, helperBuild = 0;
    // Dates (YYYYMMDD) of the help file and the drive list; 0: the help file's last-write date,
    // and the "drivelist" value of the list's own [version] section.
    std::int32_t helpDate = 0, listDate = 0;
};

struct PublishResult {
    bool ok = false;
    std::string error;  // what failed
    VersionRecord record;
    int published = 0;  // files found and copied
};

// Files that are missing from the program folder are not published (their block stays zero,
// so they are never offered). A drive list that does not parse is refused.
PublishResult publishUpdate(const PublishRequest& request, const SigningKey& key);

}  // namespace velmora
