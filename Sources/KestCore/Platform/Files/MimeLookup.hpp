#pragma once
#include <filesystem>
#include <optional>
#include <string>

// The MIME type the desktop registers for a file-name extension
// (shared-mime-info, through GIO). Names only: the file is never opened.
namespace KestCore::MimeLookup {

namespace fs = std::filesystem;

// "image/jpeg" for "a.JPG"; nothing for a name without an extension, an
// extension nobody registered, or when GIO cannot be loaded.
std::optional<std::string> type(const fs::path& file);

// The desktop's generic icon name for the file's type ("image-x-generic",
// "x-office-document"); nothing where type() gives nothing.
std::optional<std::string> iconName(const fs::path& file);

// Whether a MIME type is the other or one of its subclasses (on Linux XML and
// HTML are kinds of text/plain); false when GIO cannot be loaded.
bool isA(const std::string& type, const std::string& parent);

bool isImage(const fs::path& file); // image/*
bool isVideo(const fs::path& file); // video/*
bool isAudio(const fs::path& file); // audio/*

} // namespace KestCore::MimeLookup
