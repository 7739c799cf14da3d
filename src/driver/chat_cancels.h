// The cancel flags of running chat requests, by request id. The desktop program keeps one for its
// whole life; a request's worker reads its flag after every streamed text piece.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace driver::chat_stream {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class ChatCancels {
 public:
  // The flag of the trimmed id, entered false when there is none; an existing one is returned as it is.
  CancelFlag flag_for(std::string_view request_id);
  // Raises the trimmed id's flag; false (and nothing changed) when the id has no entry.
  bool cancel(std::string_view request_id);
  // Forgets the trimmed id's entry, if any.
  void finish(std::string_view request_id);

 private:
  std::mutex m_mutex;
  std::map<std::string, CancelFlag, std::less<>> m_flags;
};

}  // namespace driver::chat_stream
