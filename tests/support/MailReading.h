// A written mail message read back by an independent parser (Python's email module), for tests of
// what the mail screens write for a person to send.
#pragma once

#include <string>

#include "testkit/Process.h"

namespace mira::testkit {

// Runs the parser on the message at `path`. It fails (exit code not 0) where the message has a
// defect; else it prints a line per attachment, "attachment NAME MIME-TYPE SHA-256" of its decoded
// bytes, and with `headers` then "subject …", "to …" and "body …" (the plain body, trimmed).
inline ProcessResult ReadMail(const std::string& path, bool headers = false) {
  constexpr const char* kParse = R"(import email, email.policy, hashlib, sys
msg = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)
assert not msg.defects, msg.defects
for part in msg.iter_attachments():
    print('attachment', part.get_filename(), part.get_content_type(), hashlib.sha256(part.get_content()).hexdigest())
if sys.argv[2] == 'headers':
    print('subject', msg['subject'])
    print('to', msg['to'])
    print('body', msg.get_body(('plain',)).get_content().strip())
)";
  return RunProcess({"python3", "-c", kParse, path, headers ? "headers" : "attachments"});
}

}  // namespace mira::testkit
