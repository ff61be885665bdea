// Small real PDF files for the host and reading-pass tests, written with qpdf, and the
// plug-in's table globals filled from the host stand-in.
#pragma once

#include <string>
#include <vector>

namespace testpdf {

// One annotation of a page.
struct Annot {
  std::string subtype = "3D";  // the annotation's /Subtype
  enum class Data { Stream, Reference, None } data = Data::Stream;  // its /3DD entry
  std::string streamSubtype = "PRC";  // the 3D stream's /Subtype; empty: no entry
  bool subtypeAsString = false;       // /Subtype written as a string, not a name
  std::string content;                // the stream's decoded bytes
  int sameStreamAs = -1;   // reuse the stream of this earlier annotation (document-wide index)
  bool damaged = false;    // content stored under /FlateDecode without being compressed
  bool direct = false;     // the annotation dictionary is a direct object in /Annots
  bool broken = false;     // /Annots holds a number in this place instead of a dictionary
};

struct Page {
  std::vector<Annot> annots;
};

enum class Form {
  Compressed,     // streams compressed with Flate
  Uncompressed,   // streams stored as they are
  ObjectStreams,  // objects in object streams (PDF 1.5)
  Linearized,
  EncryptedRC4,   // 128-bit RC4, empty user password
  EncryptedAES256,  // AES-256, empty user password
  UserPassword,   // AES-256 with the user password "secret"
};

// Writes a PDF with these pages to `path`; throws on failure.
void Write(const std::string& path, const std::vector<Page>& pages, Form form = Form::Compressed);

// A fresh folder of its own under the system's temporary folder; removed by the destructor.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A text of `size` bytes that varies with `seed`, so that copies can be told apart.
std::string Bytes(size_t size, unsigned seed);

// Reads a whole file; an empty text when it cannot be read.
std::string ReadFile(const std::string& path);

// Fills the plug-in's g...HFT and g...Version globals from the host stand-in's tables, as the
// handshake would with every table offered.
void ImportHostTables();

}  // namespace testpdf
