/* The least work a directory walker can do, as a yardstick for the walk
 * benchmarks: open each directory relative to its parent's descriptor with
 * openat(O_DIRECTORY | O_NOFOLLOW), read it with getdents64 and go into the
 * entries that are directories. Nothing is matched or printed.
 *
 *   floor [-d] [-s] [-j N] DIR
 *
 * -d prints the path of every directory it opens (DIR first), so a check can
 * compare the directories it visits with find's. -s describes every entry
 * that is not a directory with one statx (the fields a date or size test
 * reads), as a walker that tests dates or sizes must. -j N walks with N
 * threads (default 1): each takes the next directory to read from a shared
 * stack, and a directory's descriptor stays open until its subdirectories
 * are opened; with one thread the walk is a plain recursion. Entries of type
 * DT_UNKNOWN (file systems that do not fill in d_type) are described with
 * fstatat to learn whether they are directories; on the usual file systems
 * that never happens. An entry that cannot be opened gets a line on standard
 * error and the exit status 1; the walk goes on. The limit on open files is
 * raised to its hard limit, so that a deep chain can keep one descriptor per
 * level. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

/* The same size as the C library's readdir buffer. */
enum { kBufSize = 32 * 1024 };
/* What a date or size test asks of statx. */
#define DESCRIBE_MASK (STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME | STATX_INO)

static int printDirs;
static int describe;
static atomic_int failed;

static void* checked(void* p) {
  if (!p) {
    perror("floor");
    exit(2);
  }
  return p;
}

static void fail(const char* path, int err) {
  fprintf(stderr, "floor: %s: %s\n", path, strerror(err));
  failed = 1;
}

static int isDots(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

/* Whether a listed entry is a directory; a statx for the others with -s. */
static int isDirectory(int fd, const struct dirent64* e) {
  unsigned char type = e->d_type;
  if (type == DT_UNKNOWN) {
    struct stat st;
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) type = DT_DIR;
  }
  if (type == DT_DIR) return 1;
  if (describe) {
    struct statx stx;
    if (statx(fd, e->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, DESCRIBE_MASK, &stx) != 0) fail(e->d_name, errno);
  }
  return 0;
}

/* ---- One thread: a recursion, one buffer per depth, one path buffer. ---- */

static char** buffers;
static size_t nBuffers;
static char* path;
static size_t pathCap;

static char* bufferAt(size_t depth) {
  if (depth >= nBuffers) {
    size_t n = nBuffers ? nBuffers * 2 : 16;
    while (n <= depth) n *= 2;
    char** grown = checked(realloc(buffers, n * sizeof *grown));
    memset(grown + nBuffers, 0, (n - nBuffers) * sizeof *grown);
    buffers = grown;
    nBuffers = n;
  }
  if (!buffers[depth]) buffers[depth] = checked(malloc(kBufSize));
  return buffers[depth];
}

/* Appends "/name" to the path at length len; returns the new length. */
static size_t pathPush(size_t len, const char* name) {
  size_t n = strlen(name);
  if (len + n + 2 > pathCap) {
    size_t cap = pathCap ? pathCap : 256;
    while (cap < len + n + 2) cap *= 2;
    path = checked(realloc(path, cap));
    pathCap = cap;
  }
  if (len > 0 && path[len - 1] != '/') path[len++] = '/';
  memcpy(path + len, name, n + 1);
  return len + n;
}

static void walk(int parent, const char* name, size_t depth, size_t len) {
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (printDirs) printf("%s\n", path);
  if (fd < 0) {
    fail(printDirs ? path : name, errno);
    return;
  }
  char* buf = bufferAt(depth);
  for (;;) {
    ssize_t got = getdents64(fd, buf, kBufSize);
    if (got == 0) break;
    if (got < 0) {
      fail(printDirs ? path : name, errno);
      break;
    }
    for (ssize_t at = 0; at < got;) {
      struct dirent64* e = (struct dirent64*)(buf + at);
      at += e->d_reclen;
      if (isDots(e->d_name) || !isDirectory(fd, e)) continue;
      size_t sub = printDirs ? pathPush(len, e->d_name) : 0;
      walk(fd, e->d_name, depth + 1, sub);
      if (printDirs) path[len] = 0;
    }
  }
  close(fd);
}

/* ---- N threads: a shared stack of directories to read. ---- */

/* A directory being read or with subdirectories not yet opened. */
struct dir {
  int fd;
  atomic_int refs; /* its own reading and each subdirectory not yet opened */
  struct dir* parent;
  char* path; /* with -d */
};
struct task {
  struct dir* parent;
  char* name;
  struct task* next;
};

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
static struct task* stack;
static long pending; /* tasks on the stack or being read */

static void release(struct dir* d) {
  while (d && atomic_fetch_sub(&d->refs, 1) == 1) {
    struct dir* up = d->parent;
    close(d->fd);
    free(d->path);
    free(d);
    d = up;
  }
}

static void push(struct dir* parent, const char* name) {
  struct task* t = checked(malloc(sizeof *t));
  t->parent = parent;
  t->name = checked(strdup(name));
  if (parent) atomic_fetch_add(&parent->refs, 1);
  pthread_mutex_lock(&lock);
  t->next = stack;
  stack = t;
  ++pending;
  pthread_mutex_unlock(&lock);
  pthread_cond_signal(&wake);
}

static void readDir(struct task* t, char* buf) {
  struct dir* parent = t->parent;
  const char* shown = t->name;
  char* own = NULL;
  if (printDirs) {
    if (parent) {
      size_t size = strlen(parent->path) + strlen(t->name) + 2;
      own = checked(malloc(size));
      snprintf(own, size, "%s/%s", parent->path, t->name);
    } else {
      own = checked(strdup(t->name));
    }
    shown = own;
    pthread_mutex_lock(&lock);
    printf("%s\n", own);
    pthread_mutex_unlock(&lock);
  }
  int fd = openat(parent ? parent->fd : AT_FDCWD, t->name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  release(parent); /* opened, or not to be */
  if (fd < 0) {
    fail(shown, errno);
    free(own);
    return;
  }
  struct dir* d = checked(malloc(sizeof *d));
  d->fd = fd;
  atomic_init(&d->refs, 1);
  d->parent = NULL; /* the parent's descriptor is no longer needed */
  d->path = own;
  for (;;) {
    ssize_t got = getdents64(fd, buf, kBufSize);
    if (got == 0) break;
    if (got < 0) {
      fail(shown, errno);
      break;
    }
    for (ssize_t at = 0; at < got;) {
      struct dirent64* e = (struct dirent64*)(buf + at);
      at += e->d_reclen;
      if (!isDots(e->d_name) && isDirectory(fd, e)) push(d, e->d_name);
    }
  }
  release(d);
}

static void* worker(void* unused) {
  (void)unused;
  char* buf = checked(malloc(kBufSize));
  pthread_mutex_lock(&lock);
  for (;;) {
    while (!stack && pending > 0) pthread_cond_wait(&wake, &lock);
    if (!stack) break;
    struct task* t = stack;
    stack = t->next;
    pthread_mutex_unlock(&lock);
    readDir(t, buf);
    free(t->name);
    free(t);
    pthread_mutex_lock(&lock);
    if (--pending == 0) pthread_cond_broadcast(&wake);
  }
  pthread_mutex_unlock(&lock);
  free(buf);
  return NULL;
}

int main(int argc, char** argv) {
  long threads = 1;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (strcmp(argv[i], "-d") == 0) {
      printDirs = 1;
    } else if (strcmp(argv[i], "-s") == 0) {
      describe = 1;
    } else if (strcmp(argv[i], "-j") == 0 && i + 1 < argc) {
      threads = atol(argv[++i]);
    } else {
      break;
    }
  }
  if (argc - i != 1 || threads < 1) {
    fprintf(stderr, "usage: floor [-d] [-s] [-j N] DIR\n");
    return 2;
  }
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (threads == 1) {
    size_t len = printDirs ? pathPush(0, argv[i]) : 0;
    walk(AT_FDCWD, argv[i], 0, len);
    return failed;
  }
  push(NULL, argv[i]);
  pthread_t* ids = checked(calloc((size_t)threads, sizeof *ids));
  for (long t = 0; t < threads; ++t) pthread_create(&ids[t], NULL, worker, NULL);
  for (long t = 0; t < threads; ++t) pthread_join(ids[t], NULL);
  free(ids);
  return failed;
}
