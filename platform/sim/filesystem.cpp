/*
 * Binds a file system to its machine, which must outlive it.
 */
#include "platform/sim/filesystem.h"

namespace kestrel::sim {

FileSystem::FileSystem(Machine& machine) : machine_(machine) {}
FileSystem::~FileSystem() = default;

}  // namespace kestrel::sim
