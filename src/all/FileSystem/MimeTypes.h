#pragma once
// Extension to MIME type lookup for asset listings and uploads.
//
// The table maps an extension with its leading dot to a MIME type. It is
// built once, on first use, and only read afterwards, so any thread may look
// up. Keys are compared case-sensitively (".MP3" is unknown), and where the
// list of pairs names an extension twice the first pair wins: ".mp4", ".webm"
// and ".3gp" stay audio types, and "video/mp4" is reached only through ".m4v".

#include <string>
#include <unordered_map>

namespace orvane::filesystem {

/// The MIME type of an extension given with or without its leading dot
/// ("wav" and ".wav" alike); "application/octet-stream" when unknown.
std::string getMimeTypeForExtension(const std::string& extension);

/// The whole table, dotted extension -> MIME type.
const std::unordered_map<std::string, std::string>& getMimeTypeTable();

}  // namespace orvane::filesystem
