// The credential store: a protected JSON list of generic credentials, changed under a lock and written atomically.
#include "win/Credentials.h"

#include <openssl/crypto.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "rtl/Clock.h"
#include "rtl/Files.h"
#include "rtl/Hash.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"
#include "win/DataProtection.h"
#include "win/Environment.h"
#include "win/detail/FileLock.h"

namespace win {
namespace {

using rtl::TJson;

constexpr const char* kStoreDescription = "Zant credential store";

// Secret bytes that are wiped when they go out of scope.
struct TSecret {
  std::string Bytes;
  // Declaring a destructor leaves this type without an implicit move, so moving a TCredential
  // copies the secret, and the moved-from object still wipes its own bytes when it goes.
  ~TSecret() { OPENSSL_cleanse(Bytes.data(), Bytes.size()); }
};

struct TCredential {
  DWORD Flags = 0;
  DWORD Type = CRED_TYPE_GENERIC;
  std::string TargetName, Comment, TargetAlias, UserName;
  uint64_t LastWritten = 0;
  DWORD Persist = CRED_PERSIST_LOCAL_MACHINE;
  TSecret Blob;
};

// Carries an error code and a detail text from the helpers up to the Cred functions, which catch
// it and turn it into a FALSE return through Fail.
struct TFailure : std::exception {
  TFailure(DWORD code, std::string detail) : Code(code), Detail(std::move(detail)) {}
  DWORD Code;
  std::string Detail;
};

std::string LockFileName() { return CredentialStoreFileName() + ".lock"; }

// One second after the start of 1970 gives 116444736000000000 + 10000000: 1 s is 10^9 ns, and
// dividing by 100 leaves 10^7 intervals.
uint64_t NowAsFileTime() {
  // 100 ns intervals between 1601-01-01 and 1970-01-01.
  constexpr uint64_t kEpochDelta = 116444736000000000ull;
  auto since1970 = rtl::Clock::System().time_since_epoch();
  return kEpochDelta + static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since1970).count() / 100);
}

// Takes no lock itself: Mutate calls it with the lock held, while CredRead and CredEnumerate call
// it without one and rely on the file being replaced as a whole. A missing file is an empty list,
// not a failure.
std::vector<TCredential> LoadStore() {
  std::string file = CredentialStoreFileName();
  std::vector<TCredential> list;
  if (!rtl::FileExists(file)) return list;
  TSecret plain;
  try {
    plain.Bytes = UnprotectBytes(rtl::ReadFileBytes(file));
  } catch (const rtl::EOSError& e) {
    // EOSError brings its own system code, which is passed on; the other exceptions caught below
    // are reported as access denied.
    throw TFailure(static_cast<DWORD>(e.ErrorCode()), "the credential store " + file + " cannot be read: " + e.Message());
  } catch (const rtl::Exception& e) {
    throw TFailure(ERROR_ACCESS_DENIED, "the credential store " + file + " cannot be read: " + e.Message());
  }
  try {
    TJson root = rtl::JsonParse(plain.Bytes);
    // at() throws on a missing field and get() on a wrong type, so one bad entry fails the whole
    // load. If it were skipped instead, the next save would drop it from the store for good.
    for (const auto& item : root.at("credentials")) {
      TCredential c;
      c.Flags = item.at("flags").get<DWORD>();
      c.Type = item.at("type").get<DWORD>();
      c.TargetName = item.at("targetName").get<std::string>();
      c.Comment = item.at("comment").get<std::string>();
      c.TargetAlias = item.at("targetAlias").get<std::string>();
      c.UserName = item.at("userName").get<std::string>();
      c.LastWritten = item.at("lastWritten").get<uint64_t>();
      c.Persist = item.at("persist").get<DWORD>();
      // The Base64 text gives away as much as the secret itself, so this copy is wiped too.
      TSecret encoded;
      encoded.Bytes = item.at("secret").get<std::string>();
      c.Blob.Bytes = rtl::Base64Decode(encoded.Bytes);
      list.push_back(std::move(c));
    }
  } catch (const std::exception& e) {
    throw TFailure(ERROR_INVALID_DATA, "the credential store " + file + " is damaged: " + e.what());
  }
  return list;
}

void SaveStore(const std::vector<TCredential>& list) {
  TJson items = TJson::array();
  for (const auto& c : list) {
    TJson item = TJson::object();
    item["flags"] = c.Flags;
    item["type"] = c.Type;
    item["targetName"] = c.TargetName;
    item["comment"] = c.Comment;
    item["targetAlias"] = c.TargetAlias;
    item["userName"] = c.UserName;
    item["lastWritten"] = c.LastWritten;
    item["persist"] = c.Persist;
    item["secret"] = rtl::Base64Encode(c.Blob.Bytes);
    items.push_back(std::move(item));
  }
  TJson root = TJson::object();
  root["credentials"] = std::move(items);
  TSecret plain;
  try {
    // dump() throws when a string is not valid UTF-8, so a bad text is caught here, before the
    // stored file is touched. The secret itself may hold any bytes, as it is stored as Base64.
    plain.Bytes = root.dump();
  } catch (const nlohmann::json::exception&) {
    throw TFailure(ERROR_INVALID_PARAMETER, "a credential text is not valid UTF-8");
  }
  std::string blob;
  try {
    blob = ProtectBytes(plain.Bytes, kStoreDescription);
  } catch (const rtl::EOSError& e) {
    throw TFailure(static_cast<DWORD>(e.ErrorCode()), e.Message());
  }
  try {
    rtl::WriteFileAtomic(CredentialStoreFileName(), blob);
  } catch (const rtl::Exception& e) {
    throw TFailure(ERROR_ACCESS_DENIED, "the credential store cannot be written: " + e.Message());
  }
}

// Runs change on the stored list under the store's lock; the list is saved when change returns true.
template <class TChange>
void Mutate(TChange change) {
  std::string file = CredentialStoreFileName();
  std::string folder = file.substr(0, file.rfind('/'));
  // The lock file lives in the same folder as the store, so the folder must exist before the lock
  // can be taken. Its parents are made first, then the folder itself with access for its owner
  // alone.
  if (::access(folder.c_str(), F_OK) != 0) {
    rtl::ForceDirectories(folder.substr(0, folder.rfind('/')));
    ::mkdir(folder.c_str(), 0700);
  }
  std::unique_ptr<detail::TFileLock> lock;
  try {
    lock = std::make_unique<detail::TFileLock>(LockFileName());
  } catch (const rtl::Exception& e) {
    throw TFailure(ERROR_ACCESS_DENIED, e.Message());
  }
  // The list is read after the lock is taken, so a change made by another holder of the lock is
  // not overwritten with old data. The lock is held until the save is done, and is released by its
  // destructor when something throws.
  std::vector<TCredential> list = LoadStore();
  if (change(list)) SaveStore(list);
}

// Names are compared without regard to case, so Server and SERVER name the same credential as long
// as the type is equal too.
bool Matches(const TCredential& c, const char* targetName, DWORD type) {
  return c.Type == type && rtl::SameText(c.TargetName, targetName);
}

bool MatchesFilter(const std::string& name, const char* filter) {
  if (!filter) return true;
  std::string_view f(filter);
  // A filter of "git:*" matches names that start with "git:"; a star anywhere else is an ordinary
  // character.
  if (!f.empty() && f.back() == '*') return rtl::StartsText(f.substr(0, f.size() - 1), name);
  return rtl::SameText(name, f);
}

BOOL Fail(DWORD code, std::string detail = {}) {
  SetLastErrorWithDetail(code, std::move(detail));
  return FALSE;
}

size_t TextSize(const std::string& s) { return s.size() + 1; }

// Lays out credentials in one LocalAlloc block, so CredFree frees it in one go:
// [pointer array, when asked for][CREDENTIAL...][texts and blobs]. Returns the block's start.
void* Pack(const std::vector<const TCredential*>& list, bool withArray) {
  // The size must count exactly what the loop below writes: each text with its terminating zero,
  // each blob without one. Pointers and records come ahead of the loose bytes, so they stay
  // aligned without padding.
  size_t arraySize = withArray ? list.size() * sizeof(CREDENTIAL*) : 0;
  size_t size = arraySize + list.size() * sizeof(CREDENTIAL);
  for (const auto* c : list)
    size += TextSize(c->TargetName) + TextSize(c->Comment) + TextSize(c->TargetAlias) + TextSize(c->UserName) +
            c->Blob.Bytes.size();
  // Zeroed memory leaves CredentialBlob null for an empty secret, and any field not set below at
  // zero.
  auto* block = static_cast<unsigned char*>(LocalAlloc(LMEM_ZEROINIT, size));
  if (!block) return nullptr;
  auto** pointers = reinterpret_cast<CREDENTIAL**>(block);
  auto* records = reinterpret_cast<CREDENTIAL*>(block + arraySize);
  auto* data = reinterpret_cast<char*>(records + list.size());
  auto put = [&data](const std::string& text) {
    char* at = data;
    std::memcpy(at, text.c_str(), text.size() + 1);
    data += text.size() + 1;
    return at;
  };
  for (size_t i = 0; i < list.size(); ++i) {
    const TCredential& c = *list[i];
    CREDENTIAL& r = records[i];
    r.Flags = c.Flags;
    r.Type = c.Type;
    r.TargetName = put(c.TargetName);
    r.Comment = put(c.Comment);
    r.TargetAlias = put(c.TargetAlias);
    r.UserName = put(c.UserName);
    // The 64-bit time is split into two halves: 0x100000002 gives a low part of 2 and a high part
    // of 1.
    r.LastWritten.dwLowDateTime = static_cast<DWORD>(c.LastWritten);
    r.LastWritten.dwHighDateTime = static_cast<DWORD>(c.LastWritten >> 32);
    r.Persist = c.Persist;
    r.CredentialBlobSize = static_cast<DWORD>(c.Blob.Bytes.size());
    if (!c.Blob.Bytes.empty()) {
      r.CredentialBlob = reinterpret_cast<BYTE*>(data);
      std::memcpy(data, c.Blob.Bytes.data(), c.Blob.Bytes.size());
      data += c.Blob.Bytes.size();
    }
    if (withArray) pointers[i] = &r;
  }
  return block;
}

}  // namespace

std::string CredentialStoreFileName() {
  return GetKnownFolderPath(TKnownFolder::RoamingAppData) + "/.zant-keys/credentials.dat";
}

BOOL CredWrite(const CREDENTIAL* credential, DWORD flags) {
  // The pointers are tested before they are followed. A null blob is accepted as long as its size
  // is 0.
  if (!credential || !credential->TargetName || !*credential->TargetName ||
      credential->CredentialBlobSize > CRED_MAX_CREDENTIAL_BLOB_SIZE ||
      (credential->CredentialBlobSize && !credential->CredentialBlob))
    return Fail(ERROR_INVALID_PARAMETER);
  if (credential->Type != CRED_TYPE_GENERIC)
    return Fail(ERROR_NOT_SUPPORTED, "only generic credentials are kept");
  if (credential->AttributeCount != 0) return Fail(ERROR_NOT_SUPPORTED, "credential attributes are not kept");
  TCredential entry;
  entry.Flags = credential->Flags;
  entry.Type = credential->Type;
  entry.TargetName = credential->TargetName;
  entry.Comment = credential->Comment ? credential->Comment : "";
  entry.TargetAlias = credential->TargetAlias ? credential->TargetAlias : "";
  entry.UserName = credential->UserName ? credential->UserName : "";
  entry.Persist = credential->Persist;
  entry.LastWritten = NowAsFileTime();
  if (credential->CredentialBlobSize)
    entry.Blob.Bytes.assign(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize);
  try {
    Mutate([&](std::vector<TCredential>& list) {
      for (auto& c : list) {
        if (!Matches(c, entry.TargetName.c_str(), entry.Type)) continue;
        // The old secret and the old spelling are taken over before the move replaces c. After the
        // move entry is spent, so the function returns at once instead of looking for another
        // match.
        if (flags & CRED_PRESERVE_CREDENTIAL_BLOB) entry.Blob.Bytes = c.Blob.Bytes;
        entry.TargetName = c.TargetName;  // the stored spelling stays
        c = std::move(entry);
        return true;
      }
      // There is no stored secret to preserve. Throwing leaves Mutate before the save, so nothing
      // is written.
      if (flags & CRED_PRESERVE_CREDENTIAL_BLOB) throw TFailure(ERROR_NOT_FOUND, {});
      list.push_back(std::move(entry));
      return true;
    });
  } catch (const TFailure& f) {
    return Fail(f.Code, f.Detail);
  }
  return TRUE;
}

BOOL CredRead(const char* targetName, DWORD type, DWORD, PCREDENTIAL* credential) {
  // The output is cleared before any check, so a failing call leaves null in it.
  if (credential) *credential = nullptr;
  if (!targetName || !credential) return Fail(ERROR_INVALID_PARAMETER);
  try {
    std::vector<TCredential> list = LoadStore();
    for (const auto& c : list) {
      if (!Matches(c, targetName, type)) continue;
      // Without the pointer array the block starts with the record itself, so its start can be
      // cast to CREDENTIAL*. The texts are copied into it, so it outlives list.
      void* packed = Pack({&c}, false);
      if (!packed) return Fail(ERROR_NOT_ENOUGH_MEMORY);
      *credential = static_cast<CREDENTIAL*>(packed);
      return TRUE;
    }
  } catch (const TFailure& f) {
    return Fail(f.Code, f.Detail);
  }
  return Fail(ERROR_NOT_FOUND);
}

BOOL CredDelete(const char* targetName, DWORD type, DWORD) {
  if (!targetName) return Fail(ERROR_INVALID_PARAMETER);
  bool deleted = false;
  try {
    Mutate([&](std::vector<TCredential>& list) {
      for (auto it = list.begin(); it != list.end(); ++it) {
        if (!Matches(*it, targetName, type)) continue;
        list.erase(it);
        // Returning straight after the erase matters, since it is no longer valid. True asks
        // Mutate to save; the false below leaves the file as it is.
        deleted = true;
        return true;
      }
      return false;
    });
  } catch (const TFailure& f) {
    return Fail(f.Code, f.Detail);
  }
  return deleted ? TRUE : Fail(ERROR_NOT_FOUND);
}

BOOL CredEnumerate(const char* filter, DWORD, DWORD* count, PCREDENTIAL** credentials) {
  if (count) *count = 0;
  if (credentials) *credentials = nullptr;
  if (!count || !credentials) return Fail(ERROR_INVALID_PARAMETER);
  try {
    std::vector<TCredential> list = LoadStore();
    // These pointers lead into list, so list must not change or go away until Pack has copied the
    // entries.
    std::vector<const TCredential*> found;
    for (const auto& c : list)
      if (MatchesFilter(c.TargetName, filter)) found.push_back(&c);
    // No match is a failure with ERROR_NOT_FOUND, not a success with a count of 0.
    if (found.empty()) return Fail(ERROR_NOT_FOUND);
    void* packed = Pack(found, true);
    if (!packed) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    *count = static_cast<DWORD>(found.size());
    *credentials = static_cast<CREDENTIAL**>(packed);
  } catch (const TFailure& f) {
    return Fail(f.Code, f.Detail);
  }
  return TRUE;
}

// One call frees a result of CredRead or CredEnumerate whole, because Pack puts everything in one
// block. The records and texts inside must not be freed on their own.
void CredFree(void* buffer) { LocalFree(buffer); }

}  // namespace win
