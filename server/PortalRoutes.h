#pragma once
// The clinicians' web portal: static files under /portal/ from the asset folder's portal/
// (HTML, CSS, JavaScript modules), and the app's phrase files under /portal/translations/.
// The pages talk to the same REST API as the app with the clinician's own ID token; nothing
// here reads the store. Every answer forbids framing, inline script and requests to any other
// origin. Only file names of letters, digits, '.', '-' and '_' in known folders are served, so
// no request can reach outside the two folders.

#include "Http.h"

#include <filesystem>
#include <string>

namespace orvelcloud {

// An installed program's asset folder: <prefix>/share/orvel-cloud beside the program's
// <prefix>/bin, when it holds the portal's start page; empty otherwise (as in the build tree).
std::filesystem::path InstalledAssetFolder(const std::filesystem::path& program);

// The asset folder: $ORVEL_ASSET_DIR, else the installed program's, else the folder
// orvel-cloud was built with.
std::filesystem::path DefaultAssetFolder();

// The headers every portal answer carries (Content-Security-Policy, X-Frame-Options ...).
void SetPortalHeaders(Response& res);

void RegisterPortalRoutes(Router& server, const std::filesystem::path& assetFolder = DefaultAssetFolder());

}  // namespace orvelcloud
