/*
 * Turns a file extension into a MIME type through a hash map filled from a constant array of
 * pairs. The first call to getMimeTypeTable copies the pairs into a function-local static map, and
 * getMimeTypeForExtension goes through that same accessor, so both answer from one table. A lookup
 * first brings the extension to the dotted form the keys use, then falls back to a generic binary
 * type when no key matches.
 */
#include "FileSystem/MimeTypes.h"

#include <utility>

namespace orvane::filesystem {

namespace {

// Insertion order matters: emplace keeps the first pair of an extension, so
// the video pairs for ".mp4", ".webm" and ".3gp" below have no effect.
const std::pair<const char*, const char*> mimePairs[] = {
    // Audio
    {".mp3", "audio/mpeg"},
    {".aac", "audio/aac"},
    {".m4a", "audio/mp4"},
    {".alac", "audio/mp4"},
    {".m4b", "audio/mp4"},
    {".m4p", "audio/mp4"},
    {".ogg", "audio/ogg"},
    {".oga", "audio/ogg"},
    {".opus", "audio/opus"},
    {".wma", "audio/x-ms-wma"},
    {".wav", "audio/wav"},
    {".flac", "audio/flac"},
    {".aiff", "audio/aiff"},
    {".aif", "audio/aiff"},
    {".webm", "audio/webm"},
    {".mid", "audio/midi"},
    {".midi", "audio/midi"},
    {".mp4", "audio/mp4"},
    {".amr", "audio/amr"},
    {".3gp", "audio/3gpp"},
    {".ra", "audio/x-realaudio"},
    {".ram", "audio/x-pn-realaudio"},
    // Text and documents
    {".txt", "text/plain"},
    {".html", "text/html"},
    {".htm", "text/html"},
    {".css", "text/css"},
    {".js", "text/javascript"},
    {".json", "application/json"},
    {".xml", "application/xml"},
    {".csv", "text/csv"},
    {".md", "text/markdown"},
    {".rtf", "application/rtf"},
    {".zip", "application/zip"},
    {".rar", "application/vnd.rar"},
    {".7z", "application/x-7z-compressed"},
    {".tar", "application/x-tar"},
    {".gz", "application/gzip"},
    {".bz2", "application/x-bzip2"},
    {".pdf", "application/pdf"},
    {".doc", "application/msword"},
    {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {".xls", "application/vnd.ms-excel"},
    {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {".ppt", "application/vnd.ms-powerpoint"},
    {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {".odt", "application/vnd.oasis.opendocument.text"},
    {".ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {".odp", "application/vnd.oasis.opendocument.presentation"},
    // Images
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".png", "image/png"},
    {".gif", "image/gif"},
    {".bmp", "image/bmp"},
    {".webp", "image/webp"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".tiff", "image/tiff"},
    {".tif", "image/tiff"},
    {".heic", "image/heic"},
    {".heif", "image/heif"},
    {".avif", "image/avif"},
    // Video
    {".mp4", "video/mp4"},
    {".avi", "video/x-msvideo"},
    {".mov", "video/quicktime"},
    {".wmv", "video/x-ms-wmv"},
    {".flv", "video/x-flv"},
    {".mkv", "video/x-matroska"},
    {".webm", "video/webm"},
    {".m4v", "video/mp4"},
    {".mpeg", "video/mpeg"},
    {".mpg", "video/mpeg"},
    {".3gp", "video/3gpp"},
    {".ogv", "video/ogg"},
};

}  // namespace

const std::unordered_map<std::string, std::string>& getMimeTypeTable() {
  // The lambda runs once, and C++ makes concurrent first callers wait until it has finished; const
  // then rules out later changes, so readers need no lock.
  static const std::unordered_map<std::string, std::string> table = [] {
    std::unordered_map<std::string, std::string> built;
    // Assigning through operator[] here would let the last pair win instead, and ".webm" would
    // change from "audio/webm" to "video/webm".
    for (const auto& [extension, type] : mimePairs) built.emplace(extension, type);
    return built;
  }();
  return table;
}

std::string getMimeTypeForExtension(const std::string& extension) {
  const auto& table = getMimeTypeTable();
  // Only a missing first dot is added and nothing is split off: "wav" becomes ".wav", but "tar.gz"
  // becomes ".tar.gz", which is no key. An empty extension becomes ".", also no key, so both get
  // the fallback.
  const std::string dotted = (!extension.empty() && extension[0] == '.') ? extension : "." + extension;
  const auto found = table.find(dotted);
  return found != table.end() ? found->second : "application/octet-stream";
}

}  // namespace orvane::filesystem
