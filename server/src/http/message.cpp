/*
 * Header lookup and replacement ignore ASCII case, and FileBody deletes its file on destruction
 * only when its lifetime says so.
 */
#include "http/message.h"

#include <strings.h>

namespace lumeno::http {

const std::string* find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0)
      return &value;
  return nullptr;
}

FileBody::~FileBody() {
  if (m_lifetime != Lifetime::RemoveAfterSending) return;
  std::error_code ignored;
  std::filesystem::remove(m_path, ignored);
}

void Response::set_header(std::string name, std::string value) {
  for (auto& [key, existing] : headers)
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
      // Replaces the first header of that name in place, keeping its position; a new name is
      // appended.
      existing = std::move(value);
      return;
    }
  headers.emplace_back(std::move(name), std::move(value));
}

}  // namespace lumeno::http
