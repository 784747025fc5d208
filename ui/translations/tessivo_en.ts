<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Tessivo</name>
    <message>
        <source>监控时间：</source>
        <translation>Elapsed: </translation>
    </message>
    <message>
        <source>仅在变化时记录</source>
        <translation>Changes only</translation>
    </message>
    <message>
        <source>置顶</source>
        <translation>Top</translation>
    </message>
    <message>
        <source>初始cpu：</source>
        <translation>Initial CPU: </translation>
    </message>
    <message>
        <source>初始内存：</source>
        <translation>Initial memory: </translation>
    </message>
    <message>
        <source>进程名:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>进程ID:</source>
        <translation>PID:</translation>
    </message>
    <message>
        <source>速度:             毫秒</source>
        <translation>Every            ms</translation>
    </message>
    <message>
        <source>信息：</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>开始监控</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>正在监控</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>请填写有效进程ID!</source>
        <translation>Please enter a valid process ID!</translation>
    </message>
    <message>
        <source>Tessivo2.0 内存CPU监控</source>
        <translation>Tessivo2.0 memory and CPU monitor</translation>
    </message>
    <message>
        <source>日志保存在：%1</source>
        <translation>Logs are kept in: %1</translation>
    </message>
    <message>
        <source>未使用的日志文件夹：%1</source>
        <translation>Log folder not used: %1</translation>
    </message>
    <message>
        <source>本软件主要用于监控目标程序内存溢出，一些程序运行越久越大，有了本工具就能较为方便的对程序进行监控记录！</source>
        <translation>This tool watches programs for memory leaks: some programs grow the longer they run, and with it you can watch and record them with ease!</translation>
    </message>
    <message>
        <source>内存:%1 K CPU:%3 %</source>
        <translation>Mem:%2 K CPU:%3 %</translation>
    </message>
    <message>
        <source>内存:%2 K CPU:%3 %</source>
        <translation>Mem:%2 K CPU:%3 %</translation>
    </message>
    <message>
        <source>初始内存：%1K</source>
        <translation>Initial memory: %2 K</translation>
    </message>
    <message>
        <source>初始cpu：%1%</source>
        <translation>Initial CPU: %1 %</translation>
    </message>
    <message>
        <source>监控时间：%1%2</source>
        <translation>Elapsed: %1%2</translation>
    </message>
    <message>
        <source>%1秒</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1分%2秒</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>%1时%3分%4秒</source>
        <translation>%2 h %3 min %4 s</translation>
    </message>
    <message>
        <source>（日志未写入）</source>
        <translation> (log not written)</translation>
    </message>
    <message>
        <source>（实际约%1）</source>
        <translation> (about %1)</translation>
    </message>
    <message>
        <source>（进程已被取代）</source>
        <translation> (process replaced)</translation>
    </message>
    <message>
        <source>（无权读取进程）</source>
        <translation> (access denied)</translation>
    </message>
    <message>
        <source>（进程已结束）</source>
        <translation> (process ended)</translation>
    </message>
    <message>
        <source>无法开始监控：%1</source>
        <translation>Cannot start: %1</translation>
    </message>
    <message>
        <source>无法开始监控：请填写有效间隔（1至%1毫秒）</source>
        <translation>Cannot start: enter a valid interval (1 to %1 ms)</translation>
    </message>
    <message>
        <source>没有进程ID为%1的进程</source>
        <translation>there is no process with the ID %1</translation>
    </message>
    <message>
        <source>%1是进程%2的线程ID，请填写进程ID%2</source>
        <translation>%1 is the ID of a thread of process %2: enter the process ID %2</translation>
    </message>
    <message>
        <source>无权读取进程%1的内存</source>
        <translation>no permission to read the memory of process %1</translation>
    </message>
    <message>
        <source>进程%1已结束</source>
        <translation>process %1 has ended</translation>
    </message>
    <message>
        <source>进程%1没有可监控的内存</source>
        <translation>process %1 has no memory of its own to watch</translation>
    </message>
    <message>
        <source>请填写有效进程ID</source>
        <translation>enter a valid process ID</translation>
    </message>
    <message>
        <source>未切换监控目标：%1（仍在监控进程%2）</source>
        <translation>Target not changed: %1 (still watching process %2)</translation>
    </message>
    <message>
        <source>已改为监控进程%1</source>
        <translation>Now watching process %1</translation>
    </message>
    <message>
        <source>本次监控共有%1条记录未写入日志</source>
        <translation>%2 records of this run are not in the log</translation>
    </message>
    <message>
        <source>每秒%1次</source>
        <translation>%2 readings a second</translation>
    </message>
    <message>
        <source>每%1秒1次</source>
        <translation>one reading every %2 s</translation>
    </message>
    <message>
        <source>间隔%1毫秒无法保持，实际约%3</source>
        <translation>The interval of %2 ms cannot be kept: about %3</translation>
    </message>
    <message>
        <source>进程%1已结束，其进程ID已被另一进程使用，监控已停止</source>
        <translation>Process %1 has ended and another process has its ID now; watching stopped</translation>
    </message>
    <message>
        <source>无权再读取进程%1的内存，监控已停止</source>
        <translation>No more permission to read the memory of process %1; watching stopped</translation>
    </message>
    <message>
        <source>进程%1已结束，监控已停止</source>
        <translation>Process %1 has ended; watching stopped</translation>
    </message>
    <message>
        <source>日志文件无法打开：%1（%2）</source>
        <translation>Cannot open the log file: %1 (%2)</translation>
    </message>
    <message>
        <source>日志写入失败：%1（%2）</source>
        <translation>Cannot write to the log: %1 (%2)</translation>
    </message>
    <message>
        <source>日志文件已被删除，已重新创建：%1</source>
        <translation>The log file was deleted and has been made again: %1</translation>
    </message>
    <message>
        <source>日志已恢复写入，此前%1条记录未写入：%3</source>
        <translation>The log is written again; %2 records before this one are not in it: %3</translation>
    </message>
    <message>
        <source>打开日志文件夹</source>
        <translation>Open the log folder</translation>
    </message>
    <message>
        <source>绘制本次监控图</source>
        <translation>Plot this run</translation>
    </message>
    <message>
        <source>无法绘制监控图：%1（%2）</source>
        <translation>Cannot plot the run: %1 (%2)</translation>
    </message>
    <message>
        <source>无法打开：%1</source>
        <translation>Cannot open: %1</translation>
    </message>
    <message>
        <source>Windows 版本不能绘图</source>
        <translation>the Windows version draws no pictures</translation>
    </message>
    <message>
        <source>内存趋势：尚无监控记录</source>
        <translation>Memory trend: no run yet</translation>
    </message>
    <message>
        <source>内存趋势：日志无法读取</source>
        <translation>Memory trend: the log cannot be read</translation>
    </message>
    <message>
        <source>内存趋势：时间太短（%1）</source>
        <translation>Memory trend: too short (%1)</translation>
    </message>
    <message>
        <source>内存趋势：%1 %2%3）</source>
        <translation>Memory trend: %1 %2%3)</translation>
    </message>
    <message>
        <source>仅 %1 条读数，至少需要 %2 条</source>
        <translation>only %1 readings, at least %2 needed</translation>
    </message>
    <message>
        <source>仅 %1 秒，至少需要 %2 秒</source>
        <translation>only %1 s, at least %2 s needed</translation>
    </message>
    <message>
        <source>内存只涨落了 %1 次（约每 %2 秒一次），与同周期的锯齿无法区分，至少需要 %3 秒</source>
        <translation>memory rose and fell only %1 times (about once every %2 s), which cannot be told from a sawtooth of that period; at least %3 s needed</translation>
    </message>
    <message>
        <source>读数只落在 %1 个时间段，至少需要 %2 个</source>
        <translation>readings fall in only %1 time windows, at least %2 needed</translation>
    </message>
    <message>
        <source>增长</source>
        <translation>growing</translation>
    </message>
    <message>
        <source>下降</source>
        <translation>falling</translation>
    </message>
    <message>
        <source>平稳</source>
        <translation>steady</translation>
    </message>
    <message>
        <source>时间太短</source>
        <translation>too short</translation>
    </message>
    <message>
        <source>%1/小时</source>
        <translation>%1/h</translation>
    </message>
    <message>
        <source>%1 MB/小时</source>
        <translation>%1 MB/h</translation>
    </message>
    <message>
        <source>%1 KB/小时</source>
        <translation>%1 KB/h</translation>
    </message>
    <message>
        <source>，%1%/小时</source>
        <translation>, %1 %/h</translation>
    </message>
    <message>
        <source>（95% 区间 %1 至 %2</source>
        <translation> (95 % interval %1 to %2</translation>
    </message>
    <message>
        <source>；低于阈值</source>
        <translation>; below the threshold</translation>
    </message>
    <message>
        <source>；后半段上升尚不明确</source>
        <translation>; the rise of the later half is not clear yet</translation>
    </message>
    <message>
        <source>；后半段下降尚不明确</source>
        <translation>; the fall of the later half is not clear yet</translation>
    </message>
    <message>
        <source>；上升未持续</source>
        <translation>; the rise did not last</translation>
    </message>
    <message>
        <source>；下降未持续</source>
        <translation>; the fall did not last</translation>
    </message>
    <message>
        <source>约%1天</source>
        <translation>about %2 days</translation>
    </message>
    <message>
        <source>约%1时%2分</source>
        <translation>about %1 h %2 min</translation>
    </message>
    <message>
        <source>约%1分</source>
        <translation>about %1 min</translation>
    </message>
    <message>
        <source>约%1秒</source>
        <translation>about %1 s</translation>
    </message>
    <message>
        <source>；已达到%1 %2</source>
        <translation>; %1 %2 reached</translation>
    </message>
    <message>
        <source>；%1后达到%2 %3</source>
        <translation>; %2 %3 reached in %1</translation>
    </message>
    <message>
        <source>上限</source>
        <translation>limit</translation>
    </message>
    <message>
        <source>内存上限</source>
        <translation>memory limit</translation>
    </message>
    <message>
        <source>%1：%2 %3），%4 至 %5%6</source>
        <translation>%1: %2 %3), %4 to %5%6</translation>
    </message>
    <message>
        <source>%1：%2，当前 %3</source>
        <translation>%1: %2, now %3</translation>
    </message>
    <message>
        <source>%1：增长 %2），%3 至 %4</source>
        <translation>%1: growing %2), %3 to %4</translation>
    </message>
    <message>
        <source>线程数</source>
        <translation>Threads</translation>
    </message>
    <message>
        <source>打开文件数</source>
        <translation>Open files</translation>
    </message>
    <message>
        <source>换出内存</source>
        <translation>Swapped out</translation>
    </message>
    <message>
        <source>共享内存</source>
        <translation>Shared memory</translation>
    </message>
    <message>
        <source>句柄数</source>
        <translation>Handles</translation>
    </message>
    <message>
        <source>GDI对象数</source>
        <translation>GDI objects</translation>
    </message>
    <message>
        <source>USER对象数</source>
        <translation>USER objects</translation>
    </message>
    <message>
        <source>提交内存</source>
        <translation>Committed memory</translation>
    </message>
    <message>
        <source>堆</source>
        <translation>Heap</translation>
    </message>
    <message>
        <source>匿名映射</source>
        <translation>Anonymous mappings</translation>
    </message>
    <message>
        <source>栈</source>
        <translation>Stack</translation>
    </message>
    <message>
        <source>写入的文件页</source>
        <translation>Written file pages</translation>
    </message>
    <message>
        <source>内存刻度：尚无读数</source>
        <translation>Memory scale: no readings yet</translation>
    </message>
    <message>
        <source>内存刻度：底边 %1 K，顶边 %2 K</source>
        <translation>Memory scale: %1 K at the bottom edge, %2 K at the top edge</translation>
    </message>
    <message>
        <source>读数 %1 K 至 %2 K（相差 %3 K，%4%）占中间五分之三的高度</source>
        <translation>Readings %1 K to %2 K (%3 K apart, %4 %) fill the middle three fifths</translation>
    </message>
    <message>
        <source>CPU刻度：底边 %1%，顶边 %2%</source>
        <translation>CPU scale: %1 % at the bottom edge, %2 % at the top edge</translation>
    </message>
    <message>
        <source>横跨：%1 条读数，历时%2（满宽 %3 条，间隔 %4 毫秒）</source>
        <translation>Across: %1 readings over %2 (%3 fill the width, one every %4 ms)</translation>
    </message>
    <message>
        <source>横跨：%1 条读数（满宽 %2 条，间隔 %3 毫秒）</source>
        <translation>Across: %1 readings (%2 fill the width, one every %3 ms)</translation>
    </message>
    <message>
        <source>指针处：第 %1 条读数，内存 %2 K，CPU %3%，早于最新读数%4</source>
        <translation>Under the pointer: reading %1, memory %2 K, CPU %3 %, %4 before the newest</translation>
    </message>
    <message>
        <source>指针处：第 %1 条读数，内存 %2 K，CPU %3%</source>
        <translation>Under the pointer: reading %1, memory %2 K, CPU %3 %</translation>
    </message>
</context>
</TS>
