#!/usr/bin/perl
# Turns a program's plain-text --help into a manual page, so that the page
# and the help never drift apart.
#   help_to_man.pl PROGRAM FALLBACK_VERSION OUTPUT.1 [SEE_ALSO...]
# Runs PROGRAM --help (which must succeed and print something) and
# PROGRAM --version (its first dotted number, else FALLBACK_VERSION).
# The help is read loosely, so that it may change freely:
#   - a first line "usage: ..." or "PROG ARGS..." and the indented "PROG ..."
#     or "or: ..." lines after it are the SYNOPSIS, as are the lines of a
#     "Usage:" section; the NAME is then the first sentence of the first
#     paragraph; otherwise the first line is the NAME ("PROG - what it does"
#     or just "what it does");
#   - an unindented line ending in ':' or written in capitals starts a section;
#   - an indented line "TERM  text" (two or more spaces between) is an entry,
#     and the more-indented lines under it continue its text; entries whose
#     TERM starts with '-' before any section are the OPTIONS;
#   - anything else is running text (the DESCRIPTION before any section),
#     paragraphs split by blank lines.
use strict;
use warnings;
use POSIX qw(strftime);

my ($program, $fallback_version, $output, @see_also) = @ARGV;
die "usage: help_to_man.pl PROGRAM FALLBACK_VERSION OUTPUT.1 [SEE_ALSO...]\n" unless defined $output;
(my $name = $program) =~ s{.*/}{};

sub run_program {  # (quiet, command...) -> (stdout, status)
    my ($quiet, @cmd) = @_;
    my $pid = open(my $fh, "-|") // return (undef, -1);
    if ($pid == 0) {
        open(STDERR, ">", "/dev/null") if $quiet;
        exec { $cmd[0] } @cmd or POSIX::_exit(127);
    }
    local $/;
    my $text = <$fh>;
    close($fh);
    return ($text // '', $?);
}

my ($help, $help_status) = run_program(0, $program, "--help");
die "help_to_man: '$program --help' failed (status " . ($help_status >> 8) . ")\n" if $help_status != 0;
die "help_to_man: '$program --help' printed nothing\n" unless defined $help && $help =~ /\S/;
my ($version_text, $version_status) = run_program(1, $program, "--version");
my $version = $fallback_version;
$version = $1 if $version_status == 0 && defined $version_text && $version_text =~ /(\d+(?:\.\d+)+)/;

# Roff: backslashes kept, a leading '.' or "'" not taken as a request, and
# option dashes (at the start of a word) as minus signs.
sub roff {
    my ($s) = @_;
    $s =~ s/\\/\\e/g;
    $s =~ s/(^|[\s\[\(|,=])(-+)(?=[A-Za-z0-9])/$1 . ('\\-' x length($2))/ge;
    $s =~ s/^([.'])/\\&$1/;
    return $s;
}

# An entry's term: options and literal words bold, placeholders (in
# capitals) italic.
sub term {
    my ($t) = @_;
    return join ' ', map { (/^[A-Z][A-Z0-9_.]*$/ ? '\\fI' : '\\fB') . roff($_) . '\\fR' } split /\s+/, $t;
}

my @lines = map { my $l = $_; 1 while $l =~ s{\t+}{" " x (length($&) * 8 - length($`) % 8)}e; $l =~ s/\s+$//r } split /\r?\n/, $help;
shift @lines while @lines && $lines[0] eq '';

# Entries align their text in a column; a term too long for it leaves one
# space before its text. The column the most entries use tells where.
my %columns;
for (@lines) { $columns{length($1)}++ if /^(\s+\S(?:.*?\S)?\s{2,})\S/; }
my ($text_column) = sort { $columns{$b} <=> $columns{$a} || $a <=> $b } keys %columns;
if (defined $text_column) {
    for (@lines) {
        next if /^\s+\S(?:.*?\S)?\s{2,}\S/ || !/^\s+-/ || length($_) <= $text_column;
        my $cut = $text_column - 1;
        substr($_, $cut, 1) = '  ' if substr($_, $cut, 1) eq ' ' && substr($_, $cut + 1, 1) ne ' ';
    }
}

my (@synopsis, $summary);
# A first line that is a usage line (with or without "usage:") opens the
# synopsis; the indented and "or:" lines after it continue it.
if (@lines && ($lines[0] =~ /^usage:\s*(.*)$/i || $lines[0] =~ /^(\Q$name\E\s+(?!-+\s)[\[<A-Z-].*)$/)) {
    push @synopsis, $1 if $1 ne '';
    shift @lines;
    while (@lines && $lines[0] =~ /^(?:\s+(?:or:\s*)?(?=\Q$name\E\b)|(?:usage|or):\s*)(\S.*)$/i) { push @synopsis, $1; shift @lines; }
} elsif (@lines) {
    $summary = shift @lines;
    $summary =~ s/^\Q$name\E(?:\s+(?:\d+(?:\.\d+)+))?\s*(?:-+|:)?\s*//;
}

# The body: a list of blocks, [section], [para, text] or [entry, term, text].
my @blocks;
my ($para, $entry, $entry_indent);
my $flush = sub {
    push @blocks, ['para', $para] if defined $para;
    undef $para;
    undef $entry;
};
my $in_usage = 0;  # inside a "Usage:" section: its lines are the synopsis
for my $line (@lines) {
    if ($line eq '') { $flush->(); $in_usage = 0 if @synopsis; next; }
    my ($indent, $text) = $line =~ /^(\s*)(.*)$/;
    my $depth = length $indent;
    if ($depth == 0 && ($text =~ /^[^:]{1,40}:$/ || ($text =~ /^[A-Z][A-Z0-9 \-]{1,40}$/ && $text =~ /[A-Z]{2}/))) {
        $flush->();
        my $heading = uc($text =~ s/:$//r);
        $in_usage = $heading =~ /^(?:USAGE|SYNOPSIS)$/;
        push @blocks, ['section', $heading] unless $in_usage;
        next;
    }
    # "Usage: PROG ..." with its first form on the same line opens the synopsis too.
    if ($depth == 0 && $text =~ /^usage:\s*(\S.*)$/i) {
        $flush->();
        $in_usage = 1;
        push @synopsis, $1;
        next;
    }
    if ($in_usage) { push @synopsis, $text; next; }
    if ($depth > 0 && $text =~ /^(\S(?:.*?\S)?)\s{2,}(\S.*)$/ && !(defined $entry && $depth > $entry_indent)) {
        $flush->();
        $entry = ['entry', $1, $2];
        $entry_indent = $depth;
        push @blocks, $entry;
        next;
    }
    if ($depth > 0 && $text =~ /^-/ && !(defined $entry && $depth > $entry_indent)) {
        $flush->();  # an option with its text on the lines below
        $entry = ['entry', $text, ''];
        $entry_indent = $depth;
        push @blocks, $entry;
        next;
    }
    if (defined $entry && $depth > $entry_indent) {
        $entry->[2] .= ($entry->[2] eq '' ? '' : ' ') . $text;
        next;
    }
    undef $entry;  # running text ends an entry
    $para = defined $para ? "$para $text" : $text;
}
$flush->();

unless (defined $summary) {
    my ($first) = grep { $_->[0] eq 'para' } @blocks;
    $summary = defined $first ? $first->[1] : "a program of Kelvane";
    $summary =~ s/^(.*?[.!?])(?:\s.*)?$/$1/;
    $summary =~ s/\s*\([^()]*\)//g;  # the gist, without asides
}
$summary =~ s/\.$//;
$summary = lcfirst($summary) if $summary =~ /^[A-Z][a-z]/;

my $date = strftime('%Y-%m-%d', gmtime($ENV{SOURCE_DATE_EPOCH} // time));
my $title = uc $name;
my @out;
push @out, ".\\\" Made by help_to_man.pl from '$name --help'; edit the help text, not this.";
push @out, ".TH \"$title\" 1 \"$date\" \"Kelvane $version\" \"User Commands\"";
push @out, '.SH NAME', roff($name) . ' \\- ' . roff($summary);
if (@synopsis) {
    push @out, '.SH SYNOPSIS', '.nf';
    for my $s (@synopsis) {
        my ($cmd, $rest) = $s =~ /^(\S+)\s*(.*)$/;
        # One line each: the page keeps the help's own line breaks here.
        push @out, '\\fB' . roff($cmd) . '\\fR' . ($rest ne '' ? ' ' . roff($rest) : '');
    }
    push @out, '.fi';
}
# Text before any heading is the DESCRIPTION; options there, the OPTIONS.
my ($section, $last) = ('', '');
for my $b (@blocks) {
    my $kind = $b->[0];
    if ($kind eq 'section') {
        push @out, '.SH ' . roff($b->[1]);
        $section = $b->[1];
    } else {
        my $implied = $kind eq 'entry' && $b->[1] =~ /^-/ ? 'OPTIONS' : 'DESCRIPTION';
        if ($section eq '' || ($section eq 'implied DESCRIPTION' && $implied eq 'OPTIONS')) {
            push @out, ".SH $implied";
            ($section, $last) = ("implied $implied", 'section');
        }
        if ($kind eq 'entry') {
            push @out, ".TP", term($b->[1]);
            push @out, roff($b->[2]) if $b->[2] ne '';
        } else {
            push @out, '.PP' if $last ne 'section';
            push @out, roff($b->[1]);
        }
    }
    $last = $kind;
}
if (@see_also) {
    push @out, '.SH "SEE ALSO"', join(",\n", map { my ($n, $s) = /^(.*)\((\w+)\)$/ ? ($1, $2) : ($_, 1); ".BR " . roff($n) . " ($s)" } @see_also);
}

open(my $fh, '>', "$output.tmp") or die "help_to_man: $output.tmp: $!\n";
print $fh join("\n", @out), "\n";
close($fh) or die "help_to_man: $output.tmp: $!\n";
rename("$output.tmp", $output) or die "help_to_man: $output: $!\n";
