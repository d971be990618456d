/* A library on a file system that does not answer, as a network share whose
 * server is gone: a FUSE file system whose root folder answers at once (it is
 * there, it can be opened and listed) and whose every look-up of a name in it
 * sleeps for STALL seconds before it answers "no such file".
 *
 *   stalled-library MOUNTPOINT STOPFILE STALL LIFETIME
 *
 * Runs in the foreground, one request at a time. It ends, and with it the file
 * system (the kernel fails every request still waiting), as soon as STOPFILE
 * exists or LIFETIME seconds have passed, whichever comes first: a test that
 * dies can never leave a hanging mount behind. Mounted by root in a mount
 * namespace of its own (tests/wine/with-stalled-library), "allow_other" lets the
 * test user's Wine in.
 */
#define FUSE_USE_VERSION 35
#include <errno.h>
#include <fuse_lowlevel.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static const char *mountpoint, *stopfile;
static int stall_seconds, lifetime_seconds;
static time_t started;

static int should_stop(void) {
    return access(stopfile, F_OK) == 0 || time(NULL) - started >= lifetime_seconds;
}

static void root_attributes(struct stat* st) {
    memset(st, 0, sizeof *st);
    st->st_ino = FUSE_ROOT_ID;
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
}

static void stalled_lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    (void)parent;
    (void)name;
    for (int tenths = 0; tenths < stall_seconds * 10 && !should_stop(); ++tenths) usleep(100 * 1000);
    fuse_reply_err(req, ENOENT);
}

static void stalled_getattr(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi) {
    (void)fi;
    if (ino != FUSE_ROOT_ID) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    struct stat st;
    root_attributes(&st);
    fuse_reply_attr(req, &st, 0);
}

static void stalled_opendir(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi) {
    if (ino != FUSE_ROOT_ID) {
        fuse_reply_err(req, ENOTDIR);
        return;
    }
    fuse_reply_open(req, fi);
}

/* An empty folder: "." and ".." only. */
static void stalled_readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, struct fuse_file_info* fi) {
    (void)fi;
    char buffer[512];
    size_t used = 0;
    struct stat st;
    root_attributes(&st);
    (void)ino;
    if (off < 1) used += fuse_add_direntry(req, buffer + used, sizeof buffer - used, ".", &st, 1);
    if (off < 2) used += fuse_add_direntry(req, buffer + used, sizeof buffer - used, "..", &st, 2);
    fuse_reply_buf(req, buffer, used < size ? used : size);
}

static void stalled_statfs(fuse_req_t req, fuse_ino_t ino) {
    (void)ino;
    struct statvfs sv;
    memset(&sv, 0, sizeof sv);
    sv.f_bsize = sv.f_frsize = 4096;
    sv.f_namemax = 255;
    fuse_reply_statfs(req, &sv);
}

/* The end, whatever the loop is doing: the mount is detached and the process
 * ends, which closes the FUSE connection and fails every waiting request. */
static void* watchdog(void* unused) {
    (void)unused;
    while (!should_stop()) usleep(100 * 1000);
    umount2(mountpoint, MNT_DETACH);
    _exit(0);
    return NULL;
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: stalled-library MOUNTPOINT STOPFILE STALL LIFETIME\n");
        return 2;
    }
    mountpoint = argv[1];
    stopfile = argv[2];
    stall_seconds = atoi(argv[3]);
    lifetime_seconds = atoi(argv[4]);
    started = time(NULL);

    static const struct fuse_lowlevel_ops ops = {
        .lookup = stalled_lookup,
        .getattr = stalled_getattr,
        .opendir = stalled_opendir,
        .readdir = stalled_readdir,
        .statfs = stalled_statfs,
    };
    char* fuse_argv[] = {argv[0], "-o", "allow_other,fsname=stalled-library", NULL};
    struct fuse_args args = FUSE_ARGS_INIT(3, fuse_argv);
    struct fuse_session* session = fuse_session_new(&args, &ops, sizeof ops, NULL);
    if (!session || fuse_session_mount(session, mountpoint) != 0) {
        fprintf(stderr, "stalled-library: cannot mount at %s\n", mountpoint);
        return 1;
    }
    pthread_t thread;
    pthread_create(&thread, NULL, watchdog, NULL);
    fuse_session_loop(session);
    fuse_session_unmount(session);
    fuse_session_destroy(session);
    return 0;
}
