// The libraries that only some commands need, mapped on their first call
// rather than at start: `--version`, `formats` and a picture conversion never
// pay for the archive, XML, compression and GLib libraries, which with their
// own dependencies were a third of the start, nor for ICU, whose relocations
// and 30 MB of data every start mapped. Each function the executable
// calls in them has a line below, which the compiler checks against the
// library's own header; a function without one links the library at start
// again, and the start-up test names it. Linked into the executable only:
// test programs and modules link the libraries themselves.
#include <archive.h>
#include <archive_entry.h>
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <glib.h>
#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/SAX2.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>
#include <libdeflate.h>
#include <libxml/xmlsave.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/unorm2.h>
#include <unicode/uregex.h>
#include <unicode/ureldatefmt.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>
#include <zlib.h>

#include "KestCore/Platform/Base/SharedLibrary.hpp"

#include <sys/stat.h>

namespace {

// Each library by its name in the package, as the loader would have opened it.
namespace Soname {
// The first column of each late line below is the name of one of these constants. They sit in a
// namespace of their own because some names are already taken by the headers: `archive` is also a
// struct of libarchive and `deflate` a function of zlib. The number after ".so." is the library's
// binary interface. It has to fit the headers included above, since the compiler checks the rows
// against those headers and knows nothing of the file that is opened at run time. Change the
// number only together with the headers.
constexpr const char* archive = "libarchive.so.13";
// Some rows of this library start with two underscores because libxml2 offers its error handlers
// as per-thread variables behind macros: xmlGenericError expands to a call of __xmlGenericError()
// and reads through the pointer it returns. A row can forward only functions, so it names the
// accessor. xmlMemGet helps in a similar way: it hands out the library's free function through a
// call, where xmlFree would be a reference to a variable. When new code uses a libxml2 name, look
// up what its macro expands to before adding the row.
constexpr const char* xml = "libxml2.so.2";
// Three functions suffice here: one frees an error, and the other two set where log messages go,
// one for the older handler interface and one for the structured writer. The loader keeps one copy
// of a library per soname, so a handler set through these rows also serves other libraries in the
// process that use the same GLib. A variadic function such as g_log could not get a row of this
// shape, because the last column has to name each argument that is passed on.
constexpr const char* glib = "libglib-2.0.so.0";
// Brotli ships its two directions as separate libraries, so they have separate constants, and a
// command that only unpacks does not map the encoder. The compiler checks a row's types against
// the header, but the header does not tell which library holds the function. A BrotliEncoder row
// filed under brotliDecoder would therefore still compile, and its symbol would be missing when it
// is looked up.
constexpr const char* brotliEncoder = "libbrotlienc.so.1";
// The decoder's state is created, fed and destroyed by the three rows under this constant, and it
// has nothing in common with an encoder's state beyond the allocator types. Both create functions
// take an allocator pair and an opaque pointer, which the rows pass on unchanged.
constexpr const char* brotliDecoder = "libbrotlidec.so.1";
// The rows name deflateInit2_ and inflateInit2_ because the familiar deflateInit2 and inflateInit2
// are macros in zlib.h. Those macros add the header's version text and the size of z_stream as the
// last two arguments, which is why the rows have two parameters more than the calls in the source.
// zlib compares both with its own and refuses a stream that does not fit, so they must be passed
// on untouched. crc32 and crc32_z are separate rows since the first takes its length as uInt and
// the second as z_size_t.
constexpr const char* zlib = "libz.so.1";
// A library apart from zlib, in spite of the name: zlib's function deflate is a row under the zlib
// constant. Only compression is listed here, as raw deflate and with the zlib wrapper, and each
// form has its own bound function. The bound belongs to the same form as the call it sizes the
// buffer for, because the wrapper adds bytes. libdeflate works on whole buffers and returns 0 when
// the output does not fit. Inflating goes through zlib's rows.
constexpr const char* deflate = "libdeflate.so.0";
// Builds a file name from literals that the compiler joins. With a major version of 72,
// KEST_ICU_SONAME("icuuc") becomes "lib" "icuuc" ".so." "72", that is "libicuuc.so.72". The
// argument has to be a string literal for the joining to work. Taking the number from the header
// matters because ICU puts the same number into its function names: headers of 72 ask for
// u_charType_72, which a library of another major version does not export. A number written by
// hand would part the two at the next change of headers.
#define KEST_ICU_SONAME(name) "lib" name ".so." KEST_ICU_TEXT(U_ICU_VERSION_MAJOR_NUM)
// Looks idle but forces one more expansion. The # operator takes its argument as written, so using
// it at once would give the text "U_ICU_VERSION_MAJOR_NUM" and a file name that ends in it. Here
// the argument is used without #, so the preprocessor first replaces it by its number and hands 72
// to the next macro.
#define KEST_ICU_TEXT(number) KEST_ICU_DIGITS(number)
// Turns the number it receives into text, 72 into "72". Call it through KEST_ICU_TEXT only, so
// that a macro name has been replaced before it arrives. Like all macros, these three ignore the
// namespace around them and stay defined to the end of the file.
#define KEST_ICU_DIGITS(number) #number
constexpr const char* icuCommon = KEST_ICU_SONAME("icuuc");
// Collation, regular expressions and relative dates live in this second library, which itself
// depends on icuuc. Objects pass between the two: a UText opened by utext_openUTF8 from the common
// library is given to uregex_setUText here. Both must therefore be of the same ICU version, and
// building both names with one macro keeps them so. A new ICU row goes under the library that
// defines the function, which its header does not show to the compiler.
constexpr const char* icuI18n = KEST_ICU_SONAME("icui18n");
} // namespace Soname

// ICU's headers rename each function after the library's version
// (u_charType is u_charType_72): the name the late line looks up is the
// renamed one.
#define KEST_LATE_ICU(library, result, name, parameters, arguments) KEST_LATE(library, result, name, parameters, arguments)

} // namespace

// libarchive.so.13
KEST_LATE(archive, void, archive_entry_copy_stat, (struct archive_entry * a0, const struct stat * a1), (a0, a1))
KEST_LATE(archive, mode_t, archive_entry_filetype, (struct archive_entry * a0), (a0))
KEST_LATE(archive, void, archive_entry_free, (struct archive_entry * a0), (a0))
KEST_LATE(archive, const char *, archive_entry_hardlink, (struct archive_entry * a0), (a0))
KEST_LATE(archive, struct archive_entry *, archive_entry_new, (), ())
KEST_LATE(archive, const char *, archive_entry_pathname, (struct archive_entry * a0), (a0))
KEST_LATE(archive, const char *, archive_entry_pathname_utf8, (struct archive_entry * a0), (a0))
KEST_LATE(archive, mode_t, archive_entry_perm, (struct archive_entry * a0), (a0))
KEST_LATE(archive, void, archive_entry_set_filetype, (struct archive_entry * a0, unsigned int a1), (a0, a1))
KEST_LATE(archive, void, archive_entry_set_mtime, (struct archive_entry * a0, time_t a1, long int a2), (a0, a1, a2))
KEST_LATE(archive, void, archive_entry_set_pathname_utf8, (struct archive_entry * a0, const char * a1), (a0, a1))
KEST_LATE(archive, void, archive_entry_set_perm, (struct archive_entry * a0, mode_t a1), (a0, a1))
KEST_LATE(archive, void, archive_entry_set_size, (struct archive_entry * a0, la_int64_t a1), (a0, a1))
KEST_LATE(archive, void, archive_entry_set_symlink_utf8, (struct archive_entry * a0, const char * a1), (a0, a1))
KEST_LATE(archive, la_int64_t, archive_entry_size, (struct archive_entry * a0), (a0))
KEST_LATE(archive, int, archive_entry_size_is_set, (struct archive_entry * a0), (a0))
KEST_LATE(archive, const char *, archive_entry_symlink, (struct archive_entry * a0), (a0))
KEST_LATE(archive, const char *, archive_entry_symlink_utf8, (struct archive_entry * a0), (a0))
KEST_LATE(archive, const char *, archive_error_string, (struct archive * a0), (a0))
KEST_LATE(archive, int, archive_filter_count, (struct archive * a0), (a0))
KEST_LATE(archive, int, archive_format, (struct archive * a0), (a0))
KEST_LATE(archive, int, archive_read_add_passphrase, (struct archive * a0, const char * a1), (a0, a1))
KEST_LATE(archive, la_ssize_t, archive_read_data, (struct archive * a0, void * a1, size_t a2), (a0, a1, a2))
KEST_LATE(archive, int, archive_read_free, (struct archive * a0), (a0))
KEST_LATE(archive, struct archive *, archive_read_new, (), ())
KEST_LATE(archive, int, archive_read_next_header, (struct archive * a0, struct archive_entry ** a1), (a0, a1))
KEST_LATE(archive, int, archive_read_open_filename, (struct archive * a0, const char * a1, size_t a2), (a0, a1, a2))
KEST_LATE(archive, int, archive_read_support_filter_all, (struct archive * a0), (a0))
KEST_LATE(archive, int, archive_read_support_filter_by_code, (struct archive * a0, int a1), (a0, a1))
KEST_LATE(archive, int, archive_read_support_filter_zstd, (struct archive * a0), (a0))
KEST_LATE(archive, int, archive_read_support_format_all, (struct archive * a0), (a0))
KEST_LATE(archive, int, archive_read_support_format_by_code, (struct archive * a0, int a1), (a0, a1))
KEST_LATE(archive, int, archive_read_support_format_raw, (struct archive * a0), (a0))
KEST_LATE(archive, int, archive_write_add_filter_bzip2, (struct archive * a0), (a0))
KEST_LATE(archive, int, archive_write_add_filter_gzip, (struct archive * a0), (a0))
KEST_LATE(archive, int, archive_write_add_filter_xz, (struct archive * a0), (a0))
KEST_LATE(archive, int, archive_write_close, (struct archive * a0), (a0))
KEST_LATE(archive, la_ssize_t, archive_write_data, (struct archive * a0, const void * a1, size_t a2), (a0, a1, a2))
KEST_LATE(archive, int, archive_write_fail, (struct archive * a0), (a0))
KEST_LATE(archive, int, archive_write_finish_entry, (struct archive * a0), (a0))
KEST_LATE(archive, int, archive_write_free, (struct archive * a0), (a0))
KEST_LATE(archive, int, archive_write_header, (struct archive * a0, struct archive_entry * a1), (a0, a1))
KEST_LATE(archive, struct archive *, archive_write_new, (), ())
KEST_LATE(archive, int, archive_write_open_filename, (struct archive * a0, const char * a1), (a0, a1))
KEST_LATE(archive, int, archive_write_set_format_7zip, (struct archive * a0), (a0))
KEST_LATE(archive, int, archive_write_set_format_iso9660, (struct archive * a0), (a0))
KEST_LATE(archive, int, archive_write_set_format_pax_restricted, (struct archive * a0), (a0))
KEST_LATE(archive, int, archive_write_set_format_raw, (struct archive * a0), (a0))
KEST_LATE(archive, int, archive_write_set_format_zip, (struct archive * a0), (a0))
KEST_LATE(archive, int, archive_write_set_options, (struct archive * a0, const char * a1), (a0, a1))
KEST_LATE(archive, int, archive_write_set_passphrase, (struct archive * a0, const char * a1), (a0, a1))

// libxml2.so.2
KEST_LATE(xml, xmlGenericErrorFunc *, __xmlGenericError, (), ())
KEST_LATE(xml, void **, __xmlGenericErrorContext, (), ())
KEST_LATE(xml, xmlStructuredErrorFunc *, __xmlStructuredError, (), ())
KEST_LATE(xml, void **, __xmlStructuredErrorContext, (), ())
KEST_LATE(xml, void, htmlDocContentDumpFormatOutput, (xmlOutputBufferPtr a0, xmlDocPtr a1, const char * a2, int a3), (a0, a1, a2, a3))
KEST_LATE(xml, htmlDocPtr, htmlReadMemory, (const char * a0, int a1, const char * a2, const char * a3, int a4), (a0, a1, a2, a3, a4))
KEST_LATE(xml, int, htmlSetMetaEncoding, (htmlDocPtr a0, const xmlChar * a1), (a0, a1))
KEST_LATE(xml, xmlNodePtr, xmlAddChild, (xmlNodePtr a0, xmlNodePtr a1), (a0, a1))
KEST_LATE(xml, xmlNodePtr, xmlAddPrevSibling, (xmlNodePtr a0, xmlNodePtr a1), (a0, a1))
KEST_LATE(xml, xmlOutputBufferPtr, xmlAllocOutputBuffer, (xmlCharEncodingHandlerPtr a0), (a0))
KEST_LATE(xml, const xmlChar *, xmlBufferContent, (const xmlBuffer * a0), (a0))
KEST_LATE(xml, xmlBufferPtr, xmlBufferCreate, (), ())
KEST_LATE(xml, void, xmlBufferFree, (xmlBufferPtr a0), (a0))
KEST_LATE(xml, int, xmlBufferLength, (const xmlBuffer * a0), (a0))
KEST_LATE(xml, xmlDocPtr, xmlCopyDoc, (xmlDocPtr a0, int a1), (a0, a1))
KEST_LATE(xml, xmlParserCtxtPtr, xmlCreateMemoryParserCtxt, (const char * a0, int a1), (a0, a1))
KEST_LATE(xml, int, xmlCtxtUseOptions, (xmlParserCtxtPtr a0, int a1), (a0, a1))
KEST_LATE(xml, xmlNodePtr, xmlDocGetRootElement, (const xmlDoc * a0), (a0))
KEST_LATE(xml, void, xmlFreeDoc, (xmlDocPtr a0), (a0))
KEST_LATE(xml, void, xmlFreeNode, (xmlNodePtr a0), (a0))
KEST_LATE(xml, void, xmlFreeParserCtxt, (xmlParserCtxtPtr a0), (a0))
KEST_LATE(xml, void, xmlFreeTextReader, (xmlTextReaderPtr a0), (a0))
KEST_LATE(xml, xmlAttrPtr, xmlHasProp, (const xmlNode * a0, const xmlChar * a1), (a0, a1))
KEST_LATE(xml, void, xmlInitParser, (), ())
KEST_LATE(xml, int, xmlMemGet, (xmlFreeFunc * a0, xmlMallocFunc * a1, xmlReallocFunc * a2, xmlStrdupFunc * a3), (a0, a1, a2, a3))
KEST_LATE(xml, xmlNodePtr, xmlNewDocNode, (xmlDocPtr a0, xmlNsPtr a1, const xmlChar * a2, const xmlChar * a3), (a0, a1, a2, a3))
KEST_LATE(xml, xmlNodePtr, xmlNewDocTextLen, (xmlDocPtr a0, const xmlChar * a1, int a2), (a0, a1, a2))
KEST_LATE(xml, xmlChar *, xmlNodeGetContent, (const xmlNode * a0), (a0))
KEST_LATE(xml, void, xmlNodeSetContentLen, (xmlNodePtr a0, const xmlChar * a1, int a2), (a0, a1, a2))
KEST_LATE(xml, int, xmlOutputBufferClose, (xmlOutputBufferPtr a0), (a0))
KEST_LATE(xml, int, xmlOutputBufferFlush, (xmlOutputBufferPtr a0), (a0))
KEST_LATE(xml, const xmlChar *, xmlOutputBufferGetContent, (xmlOutputBufferPtr a0), (a0))
KEST_LATE(xml, size_t, xmlOutputBufferGetSize, (xmlOutputBufferPtr a0), (a0))
KEST_LATE(xml, int, xmlParseDocument, (xmlParserCtxtPtr a0), (a0))
KEST_LATE(xml, xmlTextReaderPtr, xmlReaderForMemory, (const char * a0, int a1, const char * a2, const char * a3, int a4), (a0, a1, a2, a3, a4))
KEST_LATE(xml, int, xmlRemoveProp, (xmlAttrPtr a0), (a0))
KEST_LATE(xml, void, xmlSAX2EntityDecl, (void * a0, const xmlChar * a1, int a2, const xmlChar * a3, const xmlChar * a4, xmlChar * a5), (a0, a1, a2, a3, a4, a5))
KEST_LATE(xml, void, xmlSAX2InternalSubset, (void * a0, const xmlChar * a1, const xmlChar * a2, const xmlChar * a3), (a0, a1, a2, a3))
KEST_LATE(xml, int, xmlSaveClose, (xmlSaveCtxtPtr a0), (a0))
KEST_LATE(xml, long int, xmlSaveDoc, (xmlSaveCtxtPtr a0, xmlDocPtr a1), (a0, a1))
KEST_LATE(xml, xmlSaveCtxtPtr, xmlSaveToBuffer, (xmlBufferPtr a0, const char * a1, int a2), (a0, a1, a2))
KEST_LATE(xml, xmlNsPtr, xmlSearchNs, (xmlDocPtr a0, xmlNodePtr a1, const xmlChar * a2), (a0, a1, a2))
KEST_LATE(xml, void, xmlSetExternalEntityLoader, (xmlExternalEntityLoader a0), (a0))
KEST_LATE(xml, void, xmlSetGenericErrorFunc, (void * a0, xmlGenericErrorFunc a1), (a0, a1))
KEST_LATE(xml, xmlAttrPtr, xmlSetNsProp, (xmlNodePtr a0, xmlNsPtr a1, const xmlChar * a2, const xmlChar * a3), (a0, a1, a2, a3))
KEST_LATE(xml, xmlAttrPtr, xmlSetProp, (xmlNodePtr a0, const xmlChar * a1, const xmlChar * a2), (a0, a1, a2))
KEST_LATE(xml, void, xmlSetStructuredErrorFunc, (void * a0, xmlStructuredErrorFunc a1), (a0, a1))
KEST_LATE(xml, void, xmlStopParser, (xmlParserCtxtPtr a0), (a0))
KEST_LATE(xml, int, xmlStrcasecmp, (const xmlChar * a0, const xmlChar * a1), (a0, a1))
KEST_LATE(xml, const xmlChar *, xmlTextReaderConstLocalName, (xmlTextReaderPtr a0), (a0))
KEST_LATE(xml, const xmlChar *, xmlTextReaderConstName, (xmlTextReaderPtr a0), (a0))
KEST_LATE(xml, const xmlChar *, xmlTextReaderConstValue, (xmlTextReaderPtr a0), (a0))
KEST_LATE(xml, xmlNodePtr, xmlTextReaderCurrentNode, (xmlTextReaderPtr a0), (a0))
KEST_LATE(xml, int, xmlTextReaderDepth, (xmlTextReaderPtr a0), (a0))
KEST_LATE(xml, int, xmlTextReaderIsEmptyElement, (xmlTextReaderPtr a0), (a0))
KEST_LATE(xml, int, xmlTextReaderMoveToElement, (xmlTextReaderPtr a0), (a0))
KEST_LATE(xml, int, xmlTextReaderMoveToFirstAttribute, (xmlTextReaderPtr a0), (a0))
KEST_LATE(xml, int, xmlTextReaderMoveToNextAttribute, (xmlTextReaderPtr a0), (a0))
KEST_LATE(xml, int, xmlTextReaderNodeType, (xmlTextReaderPtr a0), (a0))
KEST_LATE(xml, int, xmlTextReaderRead, (xmlTextReaderPtr a0), (a0))
KEST_LATE(xml, void, xmlTextReaderSetStructuredErrorHandler, (xmlTextReaderPtr a0, xmlStructuredErrorFunc a1, void * a2), (a0, a1, a2))
KEST_LATE(xml, xmlChar *, xmlTextReaderValue, (xmlTextReaderPtr a0), (a0))
KEST_LATE(xml, void, xmlThrDefSetGenericErrorFunc, (void * a0, xmlGenericErrorFunc a1), (a0, a1))
KEST_LATE(xml, void, xmlThrDefSetStructuredErrorFunc, (void * a0, xmlStructuredErrorFunc a1), (a0, a1))
KEST_LATE(xml, void, xmlUnlinkNode, (xmlNodePtr a0), (a0))

// libglib-2.0.so.0
KEST_LATE(glib, void, g_error_free, (GError * a0), (a0))
KEST_LATE(glib, GLogFunc, g_log_set_default_handler, (GLogFunc a0, gpointer a1), (a0, a1))
KEST_LATE(glib, void, g_log_set_writer_func, (GLogWriterFunc a0, gpointer a1, GDestroyNotify a2), (a0, a1, a2))

// libbrotlienc.so.1
KEST_LATE(brotliEncoder, int, BrotliEncoderCompressStream, (BrotliEncoderState * a0, BrotliEncoderOperation a1, size_t * a2, const uint8_t ** a3, size_t * a4, uint8_t ** a5, size_t * a6), (a0, a1, a2, a3, a4, a5, a6))
KEST_LATE(brotliEncoder, BrotliEncoderState *, BrotliEncoderCreateInstance, (brotli_alloc_func a0, brotli_free_func a1, void * a2), (a0, a1, a2))
KEST_LATE(brotliEncoder, void, BrotliEncoderDestroyInstance, (BrotliEncoderState * a0), (a0))
KEST_LATE(brotliEncoder, int, BrotliEncoderIsFinished, (BrotliEncoderState * a0), (a0))
KEST_LATE(brotliEncoder, int, BrotliEncoderSetParameter, (BrotliEncoderState * a0, BrotliEncoderParameter a1, uint32_t a2), (a0, a1, a2))

// libbrotlidec.so.1
KEST_LATE(brotliDecoder, BrotliDecoderState *, BrotliDecoderCreateInstance, (brotli_alloc_func a0, brotli_free_func a1, void * a2), (a0, a1, a2))
KEST_LATE(brotliDecoder, BrotliDecoderResult, BrotliDecoderDecompressStream, (BrotliDecoderState * a0, size_t * a1, const uint8_t ** a2, size_t * a3, uint8_t ** a4, size_t * a5), (a0, a1, a2, a3, a4, a5))
KEST_LATE(brotliDecoder, void, BrotliDecoderDestroyInstance, (BrotliDecoderState * a0), (a0))

// libz.so.1
KEST_LATE(zlib, uLong, adler32_z, (uLong a0, const Bytef * a1, z_size_t a2), (a0, a1, a2))
KEST_LATE(zlib, uLong, crc32, (uLong a0, const Bytef * a1, uInt a2), (a0, a1, a2))
KEST_LATE(zlib, uLong, crc32_z, (uLong a0, const Bytef * a1, z_size_t a2), (a0, a1, a2))
KEST_LATE(zlib, int, deflate, (z_streamp a0, int a1), (a0, a1))
KEST_LATE(zlib, uLong, deflateBound, (z_streamp a0, uLong a1), (a0, a1))
KEST_LATE(zlib, int, deflateEnd, (z_streamp a0), (a0))
KEST_LATE(zlib, int, deflateInit2_, (z_streamp a0, int a1, int a2, int a3, int a4, int a5, const char * a6, int a7), (a0, a1, a2, a3, a4, a5, a6, a7))
KEST_LATE(zlib, const z_crc_t *, get_crc_table, (), ())
KEST_LATE(zlib, int, inflate, (z_streamp a0, int a1), (a0, a1))
KEST_LATE(zlib, int, inflateEnd, (z_streamp a0), (a0))
KEST_LATE(zlib, int, inflateInit2_, (z_streamp a0, int a1, const char * a2, int a3), (a0, a1, a2, a3))

// libdeflate.so.0
KEST_LATE(deflate, struct libdeflate_compressor *, libdeflate_alloc_compressor, (int a0), (a0))
KEST_LATE(deflate, size_t, libdeflate_deflate_compress,
          (struct libdeflate_compressor * a0, const void * a1, size_t a2, void * a3, size_t a4), (a0, a1, a2, a3, a4))
KEST_LATE(deflate, size_t, libdeflate_deflate_compress_bound, (struct libdeflate_compressor * a0, size_t a1), (a0, a1))
KEST_LATE(deflate, void, libdeflate_free_compressor, (struct libdeflate_compressor * a0), (a0))
KEST_LATE(deflate, size_t, libdeflate_zlib_compress,
          (struct libdeflate_compressor * a0, const void * a1, size_t a2, void * a3, size_t a4), (a0, a1, a2, a3, a4))
KEST_LATE(deflate, size_t, libdeflate_zlib_compress_bound, (struct libdeflate_compressor * a0, size_t a1), (a0, a1))

// libicuuc
KEST_LATE_ICU(icuCommon, int32_t, u_charDigitValue, (UChar32 a0), (a0))
KEST_LATE_ICU(icuCommon, int8_t, u_charType, (UChar32 a0), (a0))
KEST_LATE_ICU(icuCommon, UBool, u_hasBinaryProperty, (UChar32 a0, UProperty a1), (a0, a1))
KEST_LATE_ICU(icuCommon, UBool, u_isUWhiteSpace, (UChar32 a0), (a0))
KEST_LATE_ICU(icuCommon, int32_t, u_strFoldCase, (UChar * a0, int32_t a1, const UChar * a2, int32_t a3, uint32_t a4, UErrorCode * a5), (a0, a1, a2, a3, a4, a5))
KEST_LATE_ICU(icuCommon, UChar *, u_strFromUTF8WithSub, (UChar * a0, int32_t a1, int32_t * a2, const char * a3, int32_t a4, UChar32 a5, int32_t * a6, UErrorCode * a7), (a0, a1, a2, a3, a4, a5, a6, a7))
KEST_LATE_ICU(icuCommon, int32_t, u_strToLower, (UChar * a0, int32_t a1, const UChar * a2, int32_t a3, const char * a4, UErrorCode * a5), (a0, a1, a2, a3, a4, a5))
KEST_LATE_ICU(icuCommon, char *, u_strToUTF8WithSub, (char * a0, int32_t a1, int32_t * a2, const UChar * a3, int32_t a4, UChar32 a5, int32_t * a6, UErrorCode * a7), (a0, a1, a2, a3, a4, a5, a6, a7))
KEST_LATE_ICU(icuCommon, int32_t, u_strToUpper, (UChar * a0, int32_t a1, const UChar * a2, int32_t a3, const char * a4, UErrorCode * a5), (a0, a1, a2, a3, a4, a5))
KEST_LATE_ICU(icuCommon, void, ubrk_close, (UBreakIterator * a0), (a0))
KEST_LATE_ICU(icuCommon, int32_t, ubrk_first, (UBreakIterator * a0), (a0))
KEST_LATE_ICU(icuCommon, int32_t, ubrk_getRuleStatus, (UBreakIterator * a0), (a0))
KEST_LATE_ICU(icuCommon, int32_t, ubrk_next, (UBreakIterator * a0), (a0))
KEST_LATE_ICU(icuCommon, UBreakIterator *, ubrk_open, (UBreakIteratorType a0, const char * a1, const UChar * a2, int32_t a3, UErrorCode * a4), (a0, a1, a2, a3, a4))
KEST_LATE_ICU(icuCommon, void, ubrk_setUText, (UBreakIterator * a0, UText * a1, UErrorCode * a2), (a0, a1, a2))
KEST_LATE_ICU(icuCommon, void, ucnv_close, (UConverter * a0), (a0))
KEST_LATE_ICU(icuCommon, int32_t, ucnv_fromUChars, (UConverter * a0, char * a1, int32_t a2, const UChar * a3, int32_t a4, UErrorCode * a5), (a0, a1, a2, a3, a4, a5))
KEST_LATE_ICU(icuCommon, const char *, ucnv_getAlias, (const char * a0, uint16_t a1, UErrorCode * a2), (a0, a1, a2))
KEST_LATE_ICU(icuCommon, const char *, ucnv_getCanonicalName, (const char * a0, const char * a1, UErrorCode * a2), (a0, a1, a2))
KEST_LATE_ICU(icuCommon, UConverter *, ucnv_open, (const char * a0, UErrorCode * a1), (a0, a1))
KEST_LATE_ICU(icuCommon, void, ucnv_reset, (UConverter * a0), (a0))
KEST_LATE_ICU(icuCommon, void, ucnv_setFromUCallBack, (UConverter * a0, UConverterFromUCallback a1, const void * a2, UConverterFromUCallback * a3, const void ** a4, UErrorCode * a5), (a0, a1, a2, a3, a4, a5))
KEST_LATE_ICU(icuCommon, void, ucnv_setToUCallBack, (UConverter * a0, UConverterToUCallback a1, const void * a2, UConverterToUCallback * a3, const void ** a4, UErrorCode * a5), (a0, a1, a2, a3, a4, a5))
KEST_LATE_ICU(icuCommon, int32_t, ucnv_toUChars, (UConverter * a0, UChar * a1, int32_t a2, const char * a3, int32_t a4, UErrorCode * a5), (a0, a1, a2, a3, a4, a5))
KEST_LATE_ICU(icuCommon, void, UCNV_FROM_U_CALLBACK_STOP, (const void * a0, UConverterFromUnicodeArgs * a1, const UChar * a2, int32_t a3, UChar32 a4, UConverterCallbackReason a5, UErrorCode * a6), (a0, a1, a2, a3, a4, a5, a6))
KEST_LATE_ICU(icuCommon, void, UCNV_TO_U_CALLBACK_STOP, (const void * a0, UConverterToUnicodeArgs * a1, const char * a2, int32_t a3, UConverterCallbackReason a4, UErrorCode * a5), (a0, a1, a2, a3, a4, a5))
KEST_LATE_ICU(icuCommon, int32_t, uloc_forLanguageTag, (const char * a0, char * a1, int32_t a2, int32_t * a3, UErrorCode * a4), (a0, a1, a2, a3, a4))
KEST_LATE_ICU(icuCommon, const char *, uloc_getDefault, (void), ())
KEST_LATE_ICU(icuCommon, int32_t, uloc_getDisplayName, (const char * a0, const char * a1, UChar * a2, int32_t a3, UErrorCode * a4), (a0, a1, a2, a3, a4))
KEST_LATE_ICU(icuCommon, const char *, uloc_getISO3Language, (const char * a0), (a0))
KEST_LATE_ICU(icuCommon, int32_t, uloc_getLanguage, (const char * a0, char * a1, int32_t a2, UErrorCode * a3), (a0, a1, a2, a3))
KEST_LATE_ICU(icuCommon, int32_t, uloc_getVariant, (const char * a0, char * a1, int32_t a2, UErrorCode * a3), (a0, a1, a2, a3))
KEST_LATE_ICU(icuCommon, const UNormalizer2 *, unorm2_getNFCInstance, (UErrorCode * a0), (a0))
KEST_LATE_ICU(icuCommon, UBool, unorm2_isNormalized, (const UNormalizer2 * a0, const UChar * a1, int32_t a2, UErrorCode * a3), (a0, a1, a2, a3))
KEST_LATE_ICU(icuCommon, int32_t, unorm2_normalize, (const UNormalizer2 * a0, const UChar * a1, int32_t a2, UChar * a3, int32_t a4, UErrorCode * a5), (a0, a1, a2, a3, a4, a5))
KEST_LATE_ICU(icuCommon, UText *, utext_close, (UText * a0), (a0))
KEST_LATE_ICU(icuCommon, UText *, utext_openUTF8, (UText * a0, const char * a1, int64_t a2, UErrorCode * a3), (a0, a1, a2, a3))
KEST_LATE_ICU(icuCommon, UChar32, utf8_prevCharSafeBody, (const uint8_t * a0, int32_t a1, int32_t * a2, UChar32 a3, UBool a4), (a0, a1, a2, a3, a4))

// libicui18n
KEST_LATE_ICU(icuI18n, void, ucol_close, (UCollator * a0), (a0))
KEST_LATE_ICU(icuI18n, UCollator *, ucol_open, (const char * a0, UErrorCode * a1), (a0, a1))
KEST_LATE_ICU(icuI18n, void, ucol_setAttribute, (UCollator * a0, UColAttribute a1, UColAttributeValue a2, UErrorCode * a3), (a0, a1, a2, a3))
KEST_LATE_ICU(icuI18n, UCollationResult, ucol_strcollUTF8, (const UCollator * a0, const char * a1, int32_t a2, const char * a3, int32_t a4, UErrorCode * a5), (a0, a1, a2, a3, a4, a5))
KEST_LATE_ICU(icuI18n, URegularExpression *, uregex_clone, (const URegularExpression * a0, UErrorCode * a1), (a0, a1))
KEST_LATE_ICU(icuI18n, void, uregex_close, (URegularExpression * a0), (a0))
KEST_LATE_ICU(icuI18n, int64_t, uregex_end64, (URegularExpression * a0, int32_t a1, UErrorCode * a2), (a0, a1, a2))
KEST_LATE_ICU(icuI18n, UBool, uregex_findNext, (URegularExpression * a0, UErrorCode * a1), (a0, a1))
KEST_LATE_ICU(icuI18n, int32_t, uregex_groupCount, (URegularExpression * a0, UErrorCode * a1), (a0, a1))
KEST_LATE_ICU(icuI18n, URegularExpression *, uregex_open, (const UChar * a0, int32_t a1, uint32_t a2, UParseError * a3, UErrorCode * a4), (a0, a1, a2, a3, a4))
KEST_LATE_ICU(icuI18n, int32_t, uregex_replaceAll, (URegularExpression * a0, const UChar * a1, int32_t a2, UChar * a3, int32_t a4, UErrorCode * a5), (a0, a1, a2, a3, a4, a5))
KEST_LATE_ICU(icuI18n, void, uregex_setText, (URegularExpression * a0, const UChar * a1, int32_t a2, UErrorCode * a3), (a0, a1, a2, a3))
KEST_LATE_ICU(icuI18n, void, uregex_setTimeLimit, (URegularExpression * a0, int32_t a1, UErrorCode * a2), (a0, a1, a2))
KEST_LATE_ICU(icuI18n, void, uregex_setUText, (URegularExpression * a0, UText * a1, UErrorCode * a2), (a0, a1, a2))
KEST_LATE_ICU(icuI18n, int64_t, uregex_start64, (URegularExpression * a0, int32_t a1, UErrorCode * a2), (a0, a1, a2))
KEST_LATE_ICU(icuI18n, void, ureldatefmt_close, (URelativeDateTimeFormatter * a0), (a0))
KEST_LATE_ICU(icuI18n, int32_t, ureldatefmt_format, (const URelativeDateTimeFormatter * a0, double a1, URelativeDateTimeUnit a2, UChar * a3, int32_t a4, UErrorCode * a5), (a0, a1, a2, a3, a4, a5))
KEST_LATE_ICU(icuI18n, int32_t, ureldatefmt_formatNumeric, (const URelativeDateTimeFormatter * a0, double a1, URelativeDateTimeUnit a2, UChar * a3, int32_t a4, UErrorCode * a5), (a0, a1, a2, a3, a4, a5))
KEST_LATE_ICU(icuI18n, URelativeDateTimeFormatter *, ureldatefmt_open, (const char * a0, UNumberFormat * a1, UDateRelativeDateTimeFormatterStyle a2, UDisplayContext a3, UErrorCode * a4), (a0, a1, a2, a3, a4))
