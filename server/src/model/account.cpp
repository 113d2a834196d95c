/*
 * Reads the nickname and password of a sign-in or registration body and refuses a nickname that is
 * blank or holds control bytes.
 */
#include "model/account.h"

#include "model/fields.h"

namespace lumeno::model {

Result<Credentials> read_credentials(const json& body) {
  constexpr std::size_t kMaxAccountChars = 50;
  constexpr std::size_t kMaxPasswordChars = 128;
  Credentials c;
  LUMENO_TRY(c.nickname, required_text(body, "nickname", kMaxAccountChars));
  if (is_blank(c.nickname)) return FieldError{"nickname 不能为空"};
  // Bytes from 0x80 upward pass this check, so multi-byte UTF-8 letters are allowed.
  for (unsigned char ch : c.nickname)
    if (ch < 0x20 || ch == 0x7f) return FieldError{"nickname 含有控制字符"};
  LUMENO_TRY(c.password, required_text(body, "password", kMaxPasswordChars));
  return c;
}

}  // namespace lumeno::model
