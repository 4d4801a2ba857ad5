#include "backend/raw_writer.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>

#include "backend/installer.hpp"
#include "platform/file.hpp"
#include "platform/path.hpp"
#include "texts/format_text.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop {

namespace {

bool is_iso_name(std::string_view image) {
  auto extension = path_extension(image);
  auto ascii_lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; };
  return extension && std::ranges::equal(*extension, std::string_view("iso"), {}, ascii_lower);
}

}  // namespace

std::string format_open_image_error(std::string system_error) {
  return format_text(texts::ERR_IMAGE_OPEN, system_error);
}

std::string format_read_error(std::string system_error) {
  return format_text(texts::ERR_READ, system_error);
}

std::string format_write_error(std::uint64_t written, std::string system_error) {
  return format_text(texts::ERR_WRITE, written, system_error);
}

std::string format_flush_error(std::string system_error) {
  return format_text(texts::ERR_FLUSH, system_error);
}

void CopyBufferDelete::operator()(std::byte* bytes) const {
  ::operator delete[](bytes, std::align_val_t{COPY_BUFFER_ALIGNMENT});
}

CopyBuffer new_copy_buffer() {
  auto* bytes = static_cast<std::byte*>(
      ::operator new[](COPY_BUFFER_SIZE, std::align_val_t{COPY_BUFFER_ALIGNMENT}));
  std::memset(bytes, 0, COPY_BUFFER_SIZE);
  return CopyBuffer(bytes);
}

Outcome<void> run_job(std::string image, Device device, JobMode mode, JobSender sender) {
  auto metadata = file_metadata(image);
  if (!metadata)
    return fail(format_text(texts::ERR_IMAGE_UNREADABLE, metadata.error()));
  if (!metadata->is_regular_file || metadata->length == 0) {
    return fail(texts::ERR_IMAGE_EMPTY);
  }
  const std::uint64_t len = metadata->length;
  if (len > device.size)
    return fail(texts::ERR_DEVICE_TOO_SMALL);

  // Time has passed since the user chose the disk: it must still be there, unchanged.
  auto devices = list_devices();
  if (!devices)
    return fail(std::move(devices).error());
  if (!device_still_listed(*devices, device))
    return fail(texts::ERR_DEVICE_CHANGED);

  if (mode == JobMode::Windows) {
    if (!is_iso_name(image))
      return fail(texts::ERR_INSTALLER_NEEDS_ISO);
    return make_windows_installer(image, device, sender);
  }
  return write_raw_image(image, device.path, len, sender);
}

Outcome<void> write_raw_image(const std::string& image, const std::string& device_path,
                              std::uint64_t len, const JobSender& sender) {
  // Declared in this order so that they are released as buffer, drive, lock, image: the lock is
  // let go only once the drive is flushed and closed.
  auto source = File::open_for_reading(image);
  if (!source)
    return fail(format_open_image_error(std::move(source).error()));
  // The path was measured before; what was opened may be another file by now.
  auto opened = source->metadata();
  if (!opened)
    return fail(format_open_image_error(std::move(opened).error()));
  if (!opened->is_regular_file || opened->length != len)
    return fail(texts::ERR_IMAGE_SIZE_CHANGED);
  // The lock comes first, on a description of its own: waiting for it claims nothing, so it can
  // never make the tools of another job on this disk find the disk busy.
  auto lock = File::lock_for_writing(device_path, DISK_LOCK_PATIENCE);
  if (!lock)
    return fail(format_text(texts::ERR_DEVICE_OPEN, lock.error()));
  auto drive = File::open_existing_for_writing(device_path);
  if (!drive)
    return fail(format_text(texts::ERR_DEVICE_OPEN, drive.error()));
  auto buffer = new_copy_buffer();

  std::uint64_t written = 0;
  std::uint64_t on_drive = 0;  // everything before this offset has reached the drive
  const float len_f32 = static_cast<float>(len);
  for (;;) {
    auto got = source->read(std::span<std::byte>(buffer.get(), COPY_BUFFER_SIZE));
    if (!got)
      return fail(format_read_error(std::move(got).error()));
    if (*got == 0)
      break;
    if (*got > len - written)
      return fail(texts::ERR_IMAGE_SIZE_CHANGED);  // never past the length checked against the disk
    auto put = drive->write_all(std::span<const std::byte>(buffer.get(), *got));
    if (put)
      put = drive->start_write_back(written, *got);
    if (put && written + *got > on_drive + WRITE_BACK_WINDOW) {
      const std::uint64_t settled = written + *got - WRITE_BACK_WINDOW;
      put = drive->wait_written_back(on_drive, settled - on_drive);
      on_drive = settled;
    }
    if (!put)
      return fail(format_write_error(written, std::move(put).error()));
    written += *got;
    (void)sender.send(Progress{static_cast<float>(written) / len_f32});
  }
  if (written != len)
    return fail(texts::ERR_IMAGE_SIZE_CHANGED);

  (void)sender.send(Status{std::string(texts::STATUS_FLUSHING)});
  auto flushed = drive->flush();
  if (!flushed)
    return fail(format_flush_error(std::move(flushed).error()));
  return {};
}

}  // namespace veldrin_desktop
