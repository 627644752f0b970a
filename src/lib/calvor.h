/* libcalvor: Calvor's notes and pitch tables from inside a host program.
 *
 * Plain C, for C, C++ and any language's foreign-function interface. Every text is UTF-8 and
 * zero-terminated, paths included. Every struct the caller fills begins with its own size
 * (struct_size = sizeof the struct as the caller's header declares it). Later versions add
 * fields only at the end, and the library reads and writes a struct only as far as its
 * struct_size reaches: a struct of an older header is taken as it is, the fields it lacks
 * keeping their presets. The *_init macros fill in the size and the presets. Nothing is
 * printed: the lines the command line prints go to the caller's line callback, when there is
 * one.
 *
 * Threads: any number of calls may run at once, on different samples or on the same sample and
 * cache files. Calls into one provider module are serialised inside the library. A call changes
 * no process-wide state (not the current directory, the signal handling, the umask or the
 * locale); it sets the floating-point environment the results need (rounding to nearest,
 * denormals kept) and gives the caller's back on return.
 *
 * Vector paths: the library takes the widest vector path its processor has (plain, 128-, 256-
 * or 512-bit). It never reads the environment variable CALVOR_VECTOR, which caps the path of
 * the programs (calvor, calvor-analyze, calvor-plot) only: a host's notes do not change with a
 * variable set for them. Every path gives the same notes to the 16-bit sample.
 *
 * Windows: calvor.dll with its import library calvor.lib; on 32-bit x86 every function uses the
 * __cdecl calling convention (CALVOR_CALL). Define CALVOR_STATIC before including this header
 * when linking the static library. */
#ifndef CALVOR_H
#define CALVOR_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define CALVOR_CALL __cdecl
#if defined(CALVOR_STATIC)
#define CALVOR_API
#elif defined(CALVOR_BUILDING)
#define CALVOR_API __declspec(dllexport)
#else
#define CALVOR_API __declspec(dllimport)
#endif
#else
#define CALVOR_CALL
#if defined(__GNUC__) || defined(__clang__)
#define CALVOR_API __attribute__((visibility("default")))
#else
#define CALVOR_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The ABI version: the N of libcalvor.so.N (the build takes it from this line). It changes
 * only when a function or a field changes its meaning or goes; new fields and functions keep
 * it. */
#define CALVOR_ABI_VERSION 1

/* ---- Results ------------------------------------------------------------------------------ */

typedef enum calvor_status {
  CALVOR_OK = 0,
  CALVOR_ERROR_ARGUMENT = 1,           /* a missing, malformed or out-of-range argument */
  CALVOR_ERROR_SAMPLE = 2,             /* the sample cannot be read, or is not 16-bit */
  CALVOR_ERROR_NO_TABLE = 3,           /* no frequency table could be had */
  CALVOR_ERROR_INVALID_PARAMETER = 4,  /* the note does not fit the sample or the bend's tempo */
  CALVOR_ERROR_NOT_ENOUGH_SAMPLES = 5, /* the sample is too short for the note */
  CALVOR_ERROR_WRITE = 6,              /* the note's file could not be written */
  CALVOR_ERROR_NO_MEMORY = 7,          /* memory ran out */
  CALVOR_ERROR_INTERNAL = 8            /* anything else that went wrong inside */
} calvor_status;

/* What a call says about its outcome (after a success: CALVOR_OK, exit code 0 and an empty
 * message). Set struct_size first; pass NULL when the status is enough. */
typedef struct calvor_error {
  size_t struct_size;   /* sizeof(calvor_error) */
  calvor_status status; /* the call's result again */
  /* calvor's exit code for the same run: 0 success; 9 fewer than four arguments; -1 the sample
   * cannot be read or is refused, or the note's file cannot be written; 99 no frequency table;
   * 98 invalid parameter (also the library's own argument errors); 97 not enough samples; 96 not
   * enough memory (-1 when it was the WAVE reader's sample block, as calvor reports it); 95 an
   * internal error. */
  int exit_code;
  char message[256]; /* one line of English, zero-terminated, no newline */
} calvor_error;

/* The text of a status ("no frequency table", ...); never NULL, static. */
CALVOR_API const char* CALVOR_CALL calvor_status_text(int status);

/* The library's version, e.g. "0.12", and its ABI version (CALVOR_ABI_VERSION as built). */
CALVOR_API const char* CALVOR_CALL calvor_version(void);
CALVOR_API int CALVOR_CALL calvor_abi_version(void);

/* Receives the bytes of one or more lines the command line would print (no terminating zero;
 * progress lines end in a carriage return), on the calling thread, during the call. */
typedef void(CALVOR_CALL* calvor_line_fn)(void* context, const char* text, size_t size);

/* ---- Frequency tables --------------------------------------------------------------------- */

/* A sample's pitch table: entry k describes the pitch around frame 256 k + 128. freq in Hz
 * (0 unvoiced), amp a level (may be NULL in a table the caller gives), freq_avg the weighted
 * average frequency in Hz. A table the library returns owns its arrays; free it with
 * calvor_table_free. */
typedef struct calvor_table {
  size_t struct_size; /* sizeof(calvor_table) */
  const double* freq;
  const double* amp;
  size_t count; /* entries of freq (and amp) */
  double freq_avg;
} calvor_table;

CALVOR_API void CALVOR_CALL calvor_table_free(calvor_table* table);

/* What may be done with the cache files of a sample. */
typedef enum calvor_cache {
  CALVOR_CACHE_READ_WRITE = 0, /* read them, and write what was analysed (as calvor does) */
  CALVOR_CACHE_READ_ONLY = 1,  /* read them, write nothing */
  CALVOR_CACHE_NONE = 2        /* neither: always analyse */
} calvor_cache;

/* ---- Notes -------------------------------------------------------------------------------- */

/* One note: the values of calvor's thirteen arguments and the choices of a host besides. */
typedef struct calvor_note_request {
  size_t struct_size; /* sizeof(calvor_note_request) */
  /* ---- The sample and its cache files ---- */
  /* The sample file (WAVE; AIFF when the name ends in ".aiff"), and the name a provider module
   * is asked for. Ignored when samples is not NULL. */
  const char* infile;
  /* A provider module to ask for the sample first, named as the loadmodule environment
   * variable names it for calvor; NULL: none. Relative paths of the call are then taken
   * against the module's folder, as calvor does. */
  const char* module;
  /* The sample in memory instead of a file: frames frames of channels interleaved 16-bit
   * values at rate Hz. Copied during the call. */
  const int16_t* samples;
  size_t frames;
  int channels;
  uint32_t rate;
  /* The cache files: the binary (".frq") and text (".frt") table. NULL for both: beside
   * infile, named as calvor names them; a sample in memory has none unless given here. */
  const char* frq_path;
  const char* frt_path;
  int cache; /* a calvor_cache */
  /* Relative paths of the call (infile, module, outfile, the cache files) are taken against
   * this folder; NULL: the current directory. With a module, the module's folder takes this
   * place for the paths after it (where calvor changes directory), when that folder exists;
   * when it does not, this folder stays, as calvor stays where it was. */
  const char* base_dir;
  /* ---- The note ---- */
  /* The table given in memory (no cache file, no analysis); NULL: from the module, the cache
   * files or the analysis. Shorter tables are lengthened by their last entry. */
  const calvor_table* table;
  /* The note's WAVE file (44,100 Hz, mono, 16-bit), written as calvor writes it; NULL: none. */
  const char* outfile;
  /* Argument 3: a note name ("C4", "A#3") or a percentage of the sample's average pitch; or,
   * when tone_hz is above 0, the pitch in Hz instead. */
  const char* tone;
  double tone_hz;
  double velocity;    /* argument 4, % (100 keeps the consonant's speed) */
  const char* flags;  /* argument 5, the flag text; NULL: none */
  double offset_ms;   /* argument 6 */
  double length_ms;   /* argument 7, the note's length */
  double fixed_ms;    /* argument 8, the fixed part from the offset */
  double endblank_ms; /* argument 9; below 0: the used part's length */
  double volume;      /* argument 10, % */
  double modulation;  /* argument 11, % */
  /* Arguments 12 and 13: the tempo ("!120") and the pitch bend text. Instead of the text, the
   * bend may be given as bend_count cents (bend_cents not NULL); the tempo is needed for both. */
  const char* tempo;
  const char* bend;
  const int32_t* bend_cents;
  size_t bend_count;
  calvor_line_fn on_line; /* NULL: the lines are dropped */
  void* line_context;
  /* ---- Added in 0.12 (a request of an older header ends before this) ---- */
  /* Threads rendering the note's frames and analysing its sample when the table has to be made:
   * 0 or 1 the calling thread alone (the preset, for
   * hosts that render notes side by side themselves); n > 1 at most n; -1 as many as the
   * processors the process may use, at most 4; -2 as many of those as the machine's other tasks
   * leave idle when the call starts, at most 4 and at least 1 (calvor's default; on Linux, where
   * the count of runnable tasks is seen; elsewhere as -1). The note is the same for every count,
   * and the lines still come on the calling thread, in order. */
  int threads;
} calvor_note_request;

/* Fills the struct_size bytes at request with zeros and calvor's presets for left-out
 * arguments (velocity 100, offset 0, length 1000, fixed 120, endblank 44, volume 100,
 * modulation 100), and sets its struct_size; struct_size is sizeof(calvor_note_request) as the
 * caller's header declares it. Nothing is written when it is below the first header's size. */
CALVOR_API void CALVOR_CALL calvor_note_request_init_sized(calvor_note_request* request,
                                                           size_t struct_size);
/* The same for a program built with the first header, whose request ends before threads. */
CALVOR_API void CALVOR_CALL calvor_note_request_init(calvor_note_request* request);
/* Initialises a request of this header's size. */
#define calvor_note_request_init(request) \
  calvor_note_request_init_sized((request), sizeof *(request))

/* Fills the note's fields of *request, made by calvor_note_request_init, from calvor's
 * command line: argc texts, argv[0] the program name. Sets infile, outfile, tone, flags, the
 * numbers (each read as calvor reads it), tempo and bend, and clears tone_hz (0: the tone text
 * holds) and the bend in cents (bend_cents NULL, bend_count 0), so that the command line's
 * tone and bend are the ones rendered; the other fields stay. The texts are not copied. From
 * C, pass main's argv as (const char* const*)argv: C converts char** to it only by a cast.
 * CALVOR_ERROR_ARGUMENT when there are fewer than four arguments after the program name
 * (calvor's usage, exit code 9). */
CALVOR_API calvor_status CALVOR_CALL calvor_note_request_from_arguments(
    calvor_note_request* request, int argc, const char* const* argv, calvor_error* error);

/* A rendered note: count 16-bit samples at 44,100 Hz, mono, as the WAVE file holds them. */
typedef struct calvor_note {
  size_t struct_size; /* sizeof(calvor_note) as built into the library */
  int16_t* samples;
  size_t count;
  uint32_t rate; /* 44100 */
} calvor_note;

/* Renders the note of *request. With note not NULL, *note receives the note (free it with
 * calvor_note_free), or NULL on failure; with request->outfile, the file is written. Without
 * an outfile the note's "Output file" line is not reported. Returns CALVOR_OK or the failure,
 * with *error (when not NULL) saying more; on failure no note file is left behind. */
CALVOR_API calvor_status CALVOR_CALL calvor_render_note(const calvor_note_request* request,
                                                        calvor_note** note, calvor_error* error);

CALVOR_API void CALVOR_CALL calvor_note_free(calvor_note* note);

/* ---- Analysis ----------------------------------------------------------------------------- */

typedef struct calvor_analysis_request {
  size_t struct_size; /* sizeof(calvor_analysis_request) */
  /* The sample and its cache files, as in calvor_note_request. */
  const char* infile;
  const char* module;
  const int16_t* samples;
  size_t frames;
  int channels;
  uint32_t rate;
  const char* frq_path;
  const char* frt_path;
  int cache; /* a calvor_cache */
  const char* base_dir;
  /* Flags as calvor reads them: G analyses even when a cache file exists, T writes the text
   * cache file too, I keeps outliers. NULL: none. */
  const char* flags;
  calvor_line_fn on_line;
  void* line_context;
} calvor_analysis_request;

/* Fills the struct_size bytes at request with zeros and sets its struct_size, as
 * calvor_note_request_init_sized does. */
CALVOR_API void CALVOR_CALL calvor_analysis_request_init_sized(calvor_analysis_request* request,
                                                               size_t struct_size);
/* The same for a program built with the first header. */
CALVOR_API void CALVOR_CALL calvor_analysis_request_init(calvor_analysis_request* request);
/* Initialises a request of this header's size. */
#define calvor_analysis_request_init(request) \
  calvor_analysis_request_init_sized((request), sizeof *(request))

/* Obtains the sample's table as calvor does before a note: the module's table when a module
 * delivers one, else from the cache files, else by the pitch analysis (always with flag G),
 * writing the cache files as cache allows; the analysis's progress lines go to on_line. With
 * CALVOR_CACHE_NONE the sample is analysed and nothing is written. *table receives the table
 * (free it with calvor_table_free), at least frames / 256 + 2 entries. */
CALVOR_API calvor_status CALVOR_CALL calvor_analyse(const calvor_analysis_request* request,
                                                    calvor_table** table, calvor_error* error);

#ifdef __cplusplus
}
#endif

#endif /* CALVOR_H */
