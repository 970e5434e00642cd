// Filling of Office Open XML packages (.xlsx, .docx, .pptx and their macro
// forms). Private to the office library.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "markers.h"
#include "zel/encoding.h"

namespace zel::office {

enum class PackageKind { Workbook, Document, Presentation };

// Fills the package src into dst. The markers of the package are collected
// first (resolver in collecting mode); then loadValues is called once to read
// what they need, and the package is filled. dst is written through a
// temporary file beside it and renamed at the end, so it either is complete
// or is not there. For a workbook only the sheet named worksheet (GBK) is
// filled. False with a message (GBK) when nothing could be written.
bool FillPackage(const std::filesystem::path& src, const std::filesystem::path& dst,
                 PackageKind kind, const std::string& worksheet, MarkerResolver& resolver,
                 GbkUtf8Codec& codec, const std::function<void()>& loadValues, std::string& error);

// A fresh name for a temporary file beside path (same folder, hidden name).
std::filesystem::path TemporaryBeside(const std::filesystem::path& path);

class ZipPackage;

// The two ways FillPackage fills an open package: the markers are collected
// first, loadValues is called once, then the parts are filled.
// Word and PowerPoint: every text part of the document or the presentation.
bool FillTextPackage(ZipPackage& pkg, PackageKind kind, MarkerResolver& resolver,
                     const std::function<void()>& loadValues, std::string& error);
// A workbook: the sheet named worksheet (GBK).
bool FillWorkbook(ZipPackage& pkg, const std::string& worksheet, MarkerResolver& resolver,
                  GbkUtf8Codec& codec, const std::function<void()>& loadValues, std::string& error);

}  // namespace zel::office
