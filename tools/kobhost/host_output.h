// Writes what the host received into a folder:
//   NNNN.header  the 2048-byte header of dataset NNNN (counted from 0001)
//   NNNN.f32     every float of its blocks, in delivery order, as delivered
//   NNNN.blocks  n of each block, one a line
//   batch.txt    every call, progress message and result, one a line, in order
#pragma once

#include <string>

#include "host_session.h"

namespace zarn::kobhost {

// False, with the reason in `error`, when a file cannot be written.
bool writeReceived(const std::string& folder, const HostSession& session, std::string& error);

}  // namespace zarn::kobhost
