#include "test_pdf.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "plugin/host_services.h"
#include "tessiva_host.h"

namespace testpdf {

namespace {

// Makes the 3D stream for one annotation. A damaged stream keeps its raw bytes but is labelled
// /FlateDecode, so decoding it fails. Otherwise the bytes are stored unfiltered and the writer
// decides on compression.
QPDFObjectHandle Stream(QPDF& pdf, const Annot& a) {
  // newStream makes an indirect object, so every annotation that reuses this handle refers to one
  // stream in the file.
  QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf);
  if (a.damaged) {
    stream.replaceStreamData(a.content, QPDFObjectHandle::newName("/FlateDecode"),
                             QPDFObjectHandle::newNull());
  } else {
    stream.replaceStreamData(a.content, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
  }
  QPDFObjectHandle dict = stream.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/3D"));
  if (!a.streamSubtype.empty()) {
    dict.replaceKey("/Subtype", a.subtypeAsString ? QPDFObjectHandle::newString(a.streamSubtype)
                                                  : QPDFObjectHandle::newName("/" + a.streamSubtype));
  }
  return stream;
}

}  // namespace

void Write(const std::string& path, const std::vector<Page>& pages, Form form) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFPageDocumentHelper pageHelper(pdf);
  // One entry is pushed for every annotation, even one without data, so an entry's index matches
  // the document-wide annotation index that sameStreamAs names. .at throws when that index is not
  // an earlier annotation.
  std::vector<QPDFObjectHandle> streams;  // by document-wide annotation index
  for (const Page& p : pages) {
    QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 200 200] /Resources << >> >>"));
    QPDFObjectHandle annots = QPDFObjectHandle::newArray();
    for (const Annot& a : p.annots) {
      QPDFObjectHandle annot = QPDFObjectHandle::parse("<< /Type /Annot /Rect [10 10 190 190] >>");
      annot.replaceKey("/Subtype", QPDFObjectHandle::newName("/" + a.subtype));
      QPDFObjectHandle stream;
      if (a.sameStreamAs >= 0) {
        stream = streams.at(static_cast<size_t>(a.sameStreamAs));
      } else if (a.data != Annot::Data::None) {
        stream = Stream(pdf, a);
      }
      streams.push_back(stream);
      if (a.data == Annot::Data::Stream) {
        annot.replaceKey("/3DD", stream);
      } else if (a.data == Annot::Data::Reference) {
        // A reference dictionary naming another annotation's 3D data.
        annot.replaceKey("/3DD", QPDFObjectHandle::parse("<< /Type /3DRef >>"));
        // The /3DRef dictionary is direct, so the handle from getKey shares it with the
        // annotation, and the nested /3DD lands in the annotation's own entry.
        annot.getKey("/3DD").replaceKey("/3DD", stream);
      }
      if (a.broken) {
        // A plain integer takes the annotation's place in /Annots, and the dictionary built above
        // is dropped.
        annots.appendItem(QPDFObjectHandle::newInteger(7));
      } else {
        // A direct annotation is embedded in the /Annots array itself; otherwise it becomes an
        // indirect object that the array refers to.
        annots.appendItem(a.direct ? annot : pdf.makeIndirectObject(annot));
      }
    }
    page.replaceKey("/Annots", annots);
    // With false the page goes after those already added, so pages keep the order of the list.
    pageHelper.addPage(QPDFPageObjectHelper(page), false);
  }

  QPDFWriter writer(pdf, path.c_str());
  // A fixed /ID is written instead of a generated one.
  writer.setStaticID(true);
  // The writer decodes no stream, so a damaged stream's bytes reach the file unchanged instead of
  // failing to decode. Unfiltered streams are still compressed unless Uncompressed turns that off.
  writer.setDecodeLevel(qpdf_dl_none);
  switch (form) {
    case Form::Compressed:
      break;
    case Form::Uncompressed:
      writer.setCompressStreams(false);
      break;
    case Form::ObjectStreams:
      writer.setObjectStreamMode(qpdf_o_generate);
      break;
    case Form::Linearized:
      writer.setLinearization(true);
      break;
    case Form::EncryptedRC4:
      // An empty user password lets the file open without one; only the owner password is set.
      writer.setR4EncryptionParametersInsecure("", "owner", true, true, true, true, true, true,
                                               qpdf_r3p_full, true, false);
      break;
    case Form::EncryptedAES256:
      writer.setR6EncryptionParameters("", "owner", true, true, true, true, true, true,
                                       qpdf_r3p_full, true);
      break;
    case Form::UserPassword:
      // A non-empty user password, so the host cannot open this file and has to report why.
      writer.setR6EncryptionParameters("secret", "owner", true, true, true, true, true, true,
                                       qpdf_r3p_full, true);
      break;
  }
  writer.write();
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tessiva-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place with a unique suffix and creates the folder; the string's
  // own buffer is writable, so it is passed directly.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Owner rights are added before removal so the folder's contents can be deleted even if a test
  // narrowed them. Errors are reported into ignored rather than thrown.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string Bytes(size_t size, unsigned seed) {
  std::string text(size, '\0');
  // The seed is mixed into the start state, so different seeds give different sequences. Each step
  // is a linear congruential update, and each byte is bits 16 to 23 of the new state.
  unsigned x = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    text[i] = static_cast<char>(x >> 16);
  }
  return text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // Copies the whole file through its buffer; a file that cannot be opened yields nothing, so the
  // result is empty.
  out << in.rdbuf();
  return out.str();
}

void ImportHostTables() {
  struct Slot {
    const char* name;
    HFT* table;
    ASVersion* version;
  };
  const Slot slots[] = {
      {"Core", &gCoreHFT, &gCoreVersion},
      {"AcroSupport", &gAcroSupportHFT, &gAcroSupportVersion},
      {"Cos", &gCosHFT, &gCosVersion},
      {"PDModel", &gPDModelHFT, &gPDModelVersion},
      {"AcroView", &gAcroViewHFT, &gAcroViewVersion},
      {"PDFEditWrite", &gPDFEditWriteHFT, &gPDFEditWriteVersion},
      {"PDFEditRead", &gPDFEditReadHFT, &gPDFEditReadVersion},
      {"PDSysFont", &gPDSysFontHFT, &gPDSysFontVersion},
      {"PagePDEContent", &gPagePDEContentHFT, &gPagePDEContentVersion},
      {"PDSWrite", &gPDSWriteHFT, &gPDSWriteVersion},
      {"PDSRead", &gPDSReadHFT, &gPDSReadVersion},
      {"Win", &gWinHFT, &gWinVersion},
      {"ASExtra", &gASExtraHFT, &gASExtraVersion},
  };
  for (const Slot& slot : slots) {
    *slot.table = host::GetTable(slot.name, 0);
    *slot.version = host::OfferedVersion(slot.name);
    // The global is written before the check, so on failure it is left null and the tables after
    // it in the list are not filled.
    if (*slot.table == nullptr) throw std::runtime_error(std::string("host lacks ") + slot.name);
  }
}

}  // namespace testpdf
