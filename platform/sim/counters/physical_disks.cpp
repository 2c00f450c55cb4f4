/*
 * Keeps the busy time of each simulated disk and derives idle time, busy state and counter
 * measurements from it. MarkBusy and BeginIo both feed AddSpan, which holds the latest span and a
 * folded sum of the earlier ones; IdleMs subtracts these from the kernel's current time, and
 * Measure offers the result by instance name. Nothing is updated between calls: each answer is
 * worked out when asked. A disk must be added before its number is used, and each EndIo needs an
 * earlier BeginIo. The fault counts, the apartments per thread and the logs are state shared by
 * the simulated COM and PDH calls.
 */
#include "platform/sim/counters/physical_disks.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/sim/kernel/kernel.h"
#include "platform/sim/kernel/scheduler.h"
#include "platform/sim/machine.h"
#include "platform/sim/storage/filesystem.h"

namespace kestrel::sim {
PhysicalDisks::PhysicalDisks(Machine& machine) : machine_(machine) {}
PhysicalDisks::~PhysicalDisks() = default;

PhysicalDisks& PhysicalDisks::Current() { return Machine::Current().physicalDisks(); }

// Created on first use and then kept, so all calls on one machine share the same disks, switches
// and logs.
PhysicalDisks& Machine::physicalDisks() {
  if (!physicalDisks_) physicalDisks_ = std::make_shared<PhysicalDisks>(*this);
  return *physicalDisks_;
}

// Both throws happen before push_back, so a refused call leaves the disks as they were. As the
// second disk, "cd" gets the name "1 C: D:" and the call returns 1.
int PhysicalDisks::AddDisk(const std::string& letters) {
  Disk disk;
  for (char letter : letters) {
    char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (upper < 'A' || upper > 'Z') throw std::invalid_argument("not a drive letter");
    // The second test catches a letter given twice in this call, as the new disk is not in disks_
    // yet.
    if (DiskOfLetter(upper) >= 0 || disk.letters.find(upper) != std::string::npos)
      throw std::logic_error(std::string("drive ") + upper + ": is on a disk already");
    disk.letters += upper;
  }
  disk.instanceName = std::to_string(disks_.size());
  for (char letter : disk.letters) disk.instanceName += std::string(" ") + letter + ":";
  disks_.push_back(disk);
  return static_cast<int>(disks_.size()) - 1;
}

void PhysicalDisks::SetSolidState(int disk, bool solidState) { At(disk).solidState = solidState; }

bool PhysicalDisks::IsSolidState(int disk) const { return At(disk).solidState; }

int PhysicalDisks::DiskCount() const { return static_cast<int>(disks_.size()); }

std::string PhysicalDisks::InstanceName(int disk) const {
  if (disk == kTotal) return "_Total";
  return At(disk).instanceName;
}

std::vector<std::string> PhysicalDisks::InstanceNames() const {
  std::vector<std::string> names;
  for (int i = 0; i < DiskCount(); ++i) names.push_back(InstanceName(i));
  names.push_back(InstanceName(kTotal));
  return names;
}

int PhysicalDisks::DiskOfLetter(char letter) const {
  char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (int i = 0; i < DiskCount(); ++i)
    if (disks_[static_cast<size_t>(i)].letters.find(upper) != std::string::npos) return i;
  return -1;
}

PhysicalDisks::Disk& PhysicalDisks::At(int disk) {
  if (disk < 0 || disk >= DiskCount()) throw std::out_of_range("no such physical disk");
  return disks_[static_cast<size_t>(disk)];
}

const PhysicalDisks::Disk& PhysicalDisks::At(int disk) const {
  if (disk < 0 || disk >= DiskCount()) throw std::out_of_range("no such physical disk");
  return disks_[static_cast<size_t>(disk)];
}

uint64_t PhysicalDisks::NowMs() const { return machine_.kernel().NowMs(); }

void PhysicalDisks::Spend(uint32_t milliseconds) {
  if (milliseconds > 0) machine_.kernel().Sleep(milliseconds);
}

// Spans only ever start now, and every earlier span starts no later, so a new span either
// joins the latest one or begins after it has ended: the older spans can be folded into a
// plain sum.
void PhysicalDisks::AddSpan(Disk& disk, uint64_t start, uint64_t end) {
  // With a span [0, 100), a new one [80, 130) stretches it to [0, 130), while one starting at 150
  // folds 100 ms into the sum and opens afresh. During open I/O the span has no end yet, so
  // everything joins it.
  if (disk.hasSpan && (disk.ioDepth > 0 || disk.spanEnd >= start)) {
    disk.spanEnd = std::max(disk.spanEnd, end);
    return;
  }
  if (disk.hasSpan) disk.foldedBusyMs += disk.spanEnd - disk.spanStart;
  disk.hasSpan = true;
  disk.spanStart = start;
  disk.spanEnd = end;
}

void PhysicalDisks::MarkBusy(int disk, uint64_t milliseconds) {
  uint64_t now = NowMs();
  AddSpan(At(disk), now, now + milliseconds);
}

void PhysicalDisks::BeginIo(int disk) {
  Disk& d = At(disk);
  // Only the outermost call opens a span, of zero length; from then on ioDepth, not spanEnd, keeps
  // the disk busy.
  if (d.ioDepth == 0) AddSpan(d, NowMs(), NowMs());
  ++d.ioDepth;
}

void PhysicalDisks::EndIo(int disk) {
  Disk& d = At(disk);
  if (d.ioDepth == 0) throw std::logic_error("EndIo without BeginIo");
  // The maximum preserves a longer MarkBusy: if that reached to 160, an EndIo at 120 leaves the
  // disk busy until 160.
  if (--d.ioDepth == 0) d.spanEnd = std::max(d.spanEnd, NowMs());
}

void PhysicalDisks::CountVolumeChangesAsActivity(char letter, uint64_t milliseconds) {
  int disk = DiskOfLetter(letter);
  SimVolume* volume = machine_.fileSystem().Volume(letter);
  if (disk < 0 || volume == nullptr)
    throw std::invalid_argument(std::string("drive ") + letter + ": has no volume on a disk");
  // The listener keeps the disk's number and not a reference, because AddDisk can move the
  // elements of disks_.
  volume->AddChangeListener(
      [this, disk, milliseconds](const FileChange&) { MarkBusy(disk, milliseconds); });
}

bool PhysicalDisks::IsBusy(int disk) const {
  const Disk& d = At(disk);
  uint64_t now = NowMs();
  return d.ioDepth > 0 || (d.hasSpan && d.spanStart <= now && now < d.spanEnd);
}

uint64_t PhysicalDisks::IdleMs(int disk) const {
  uint64_t now = NowMs();
  if (disk == kTotal) {
    if (disks_.empty()) return now;
    uint64_t sum = 0;
    for (int i = 0; i < DiskCount(); ++i) sum += IdleMs(i);
    return sum / disks_.size();
  }
  const Disk& d = At(disk);
  uint64_t busy = d.foldedBusyMs;
  if (d.hasSpan) {
    // A span may reach into the future, and only the part gone by counts. With 200 ms folded, a
    // span [1000, 1500) and the time at 1200, busy is 400 and idle 800.
    uint64_t end = d.ioDepth > 0 ? now : std::min(d.spanEnd, now);
    if (end > d.spanStart) busy += end - d.spanStart;
  }
  return now - std::min(busy, now);
}

bool PhysicalDisks::Measure(const std::string& instance, Measurement* measurement) const {
  // -2 stands for "not found", as -1 is taken by kTotal.
  int disk = -2;
  if (instance == "_Total") disk = kTotal;
  for (int i = 0; i < DiskCount() && disk == -2; ++i)
    if (instance == disks_[static_cast<size_t>(i)].instanceName) disk = i;
  if (disk == -2) return false;
  measurement->idleMs = IdleMs(disk);
  measurement->nowMs = NowMs();
  measurement->busy = false;
  for (int i = 0; i < DiskCount(); ++i)
    if ((disk == kTotal || disk == i) && IsBusy(i)) measurement->busy = true;
  return true;
}

void PhysicalDisks::FailReads(CounterClass counterClass, const std::string& property, int times) {
  readFaults_[{counterClass, property}] = times;
}

bool PhysicalDisks::ReadFails(CounterClass counterClass, const std::string& property) {
  auto it = readFaults_.find({counterClass, property});
  if (it == readFaults_.end() || it->second == 0) return false;
  // A negative count is left alone and so fails every read; a count of 2 fails two reads and then
  // rests at 0.
  if (it->second > 0) --it->second;
  return true;
}

void PhysicalDisks::JoinApartment() {
  ++apartments_[machine_.kernel().CurrentThread().id];
  ++comInitializations;
}

bool PhysicalDisks::LeaveApartment() {
  auto it = apartments_.find(machine_.kernel().CurrentThread().id);
  if (it == apartments_.end()) return false;
  // The entry has to go at zero because InApartment tests for its presence, not its value.
  if (--it->second == 0) apartments_.erase(it);
  --comInitializations;
  return true;
}

bool PhysicalDisks::InApartment() const {
  return apartments_.count(machine_.kernel().CurrentThread().id) != 0;
}

void PhysicalDisks::Enter() { machine_.kernel().PreemptionPoint(); }

void PhysicalDisks::Log(std::initializer_list<std::string_view> call) {
  if (!recordComCalls) return;
  std::string text;
  for (std::string_view piece : call) text += piece;
  comCalls.push_back(std::move(text));
}
void PhysicalDisks::Misuse(std::string what) { comMisuses.push_back(std::move(what)); }

}  // namespace kestrel::sim
