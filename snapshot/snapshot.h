// PNG snapshots of the graphics picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "display/display_device.h"

namespace mirquand {

// Writes the 320 x 200 picture as an indexed-colour PNG whose four palette
// entries are the picture's colours, with the 5:6 pixel aspect of the 4:3
// display. The file appears under path only when complete: it is written to
// a temporary file in the same folder and renamed, and an ending signal in
// the meantime removes the temporary file. A symbolic link is followed and
// kept: the file it leads to is the one replaced; in a sticky folder that
// everyone may write to, only a link of the user's own or of the folder's
// owner is followed, as the kernel's rule for opens has it, and any other is
// refused. Only a regular file is replaced, keeping its permissions (and its
// owner where the program may); a device, FIFO, socket, folder or a
// process's open handle under the name is left alone and refused. Returns nothing on success, else a text that
// says what failed and why, the path quoted where it is not plain.
std::optional<std::string> WriteSnapshot(const std::string& path, const PixelPicture& picture);

// Whether a file can be written under path as the snapshot is, looked at
// without opening anything: nothing when it can, else the refusal (what
// stands there is no regular file, or its folder is missing).
std::optional<std::string> CheckReplaceableFile(const std::string& path);

// Writes the bytes as a file under path the way the snapshot is written.
std::optional<std::string> WriteReplacingFile(const std::string& path, const uint8_t* data, size_t size);

// Saves the picture as WriteSnapshot writes it, named
// mirquand-YYYYMMDD-HHMMSS.png in local time (-2, -3, ... where the name is
// taken) in the pictures folder (XDG_PICTURES_DIR, else the current folder):
// written whole under a name of its own, then linked to the new name, which
// fails rather than replace a file. Returns the line that says where it was
// saved or why it was not.
std::string SaveScreenshot(const PixelPicture& picture);

}  // namespace mirquand
