# The Tk side of the screens benchmark: the same screen of 100 widgets and
# the same events as the program's side, driven by `event generate`.
#
# The benchmark writes the screen and the events to a file and sends
# commands on standard input, one a line; each answer is one line:
#
#   load FILE   reads the widgets ("w KIND X Y WIDTH HEIGHT TEXT") and the
#               events ("m W X Y" move, "c W X Y" click, "k KEYSYM STATE"
#               key; W is a widget's index, -1 the window, X and Y are
#               relative to it); answers "ok N-WIDGETS N-EVENTS"
#   events      opens the screen, gives the first check button the focus,
#               then runs every event and the updates it causes; answers
#               "TOTAL-US SLOWEST-US CHECKED"
#   opens N     opens and paints the screen N times (each replacing the
#               last); answers "TOTAL-US SLOWEST-US"
#   quit
wm withdraw .

set widgets {}
set events {}
set hover {}

proc Load {file} {
    global widgets events
    set widgets {}
    set events {}
    set f [open $file r]
    while {[gets $f line] >= 0} {
        switch -- [lindex $line 0] {
            w { lappend widgets [lrange $line 1 end] }
            m - c - k { lappend events $line }
        }
    }
    close $f
    return "ok [llength $widgets] [llength $events]"
}

proc Open {} {
    global widgets hover
    catch {destroy .s}
    set hover {}
    toplevel .s -width 640 -height 380
    wm geometry .s +0+0
    set i 0
    foreach w $widgets {
        lassign $w kind x y width height text
        set name .s.w$i
        switch -- $kind {
            check {
                checkbutton $name -text $text -variable ::check($i) -anchor w
            }
            label {
                label $name -text $text -relief sunken -bd 2 -anchor w
            }
            scale {
                scale $name -orient horizontal -from 0 -to 10 -showvalue 0 \
                    -takefocus 0 -bd 1 -sliderlength 10 -width 10
            }
        }
        place $name -x $x -y $y -width $width -height $height
        incr i
    }
    update
}

# The widget an event goes to; the pointer crossing into it first.
proc Target {index} {
    global hover
    set w [expr {$index < 0 ? ".s" : ".s.w$index"}]
    if {$w ne $hover} {
        if {$hover ne ""} { event generate $hover <Leave> -when tail }
        event generate $w <Enter> -when tail
        set hover $w
    }
    return $w
}

proc Run {event} {
    lassign $event kind a b c
    switch -- $kind {
        m {
            event generate [Target $a] <Motion> -x $b -y $c -when tail
        }
        c {
            set w [Target $a]
            event generate $w <ButtonPress-1> -x $b -y $c -when tail
            event generate $w <ButtonRelease-1> -x $b -y $c -when tail
        }
        k {
            set w [focus]
            if {$w eq ""} { set w .s }
            event generate $w <KeyPress> -keysym $a -state $b -when tail
            event generate $w <KeyRelease> -keysym $a -state $b -when tail
        }
    }
    update
}

proc Events {} {
    global events widgets
    array unset ::check
    Open
    focus -force .s.w[lsearch -index 0 $widgets check]
    update
    set slowest 0
    set start [clock microseconds]
    foreach e $events {
        set t0 [clock microseconds]
        Run $e
        set dt [expr {[clock microseconds] - $t0}]
        if {$dt > $slowest} { set slowest $dt }
    }
    set total [expr {[clock microseconds] - $start}]
    set checked 0
    foreach {k v} [array get ::check] { if {$v} { incr checked } }
    destroy .s
    update
    return "$total $slowest $checked"
}

proc Opens {n} {
    set slowest 0
    set start [clock microseconds]
    for {set i 0} {$i < $n} {incr i} {
        set t0 [clock microseconds]
        Open
        set dt [expr {[clock microseconds] - $t0}]
        if {$dt > $slowest} { set slowest $dt }
    }
    set total [expr {[clock microseconds] - $start}]
    destroy .s
    update
    return "$total $slowest"
}

fconfigure stdout -buffering line
while {[gets stdin line] >= 0} {
    switch -- [lindex $line 0] {
        load { puts [Load [lindex $line 1]] }
        events { puts [Events] }
        opens { puts [Opens [lindex $line 1]] }
        quit { break }
        default { puts "error unknown command" }
    }
}
exit 0
