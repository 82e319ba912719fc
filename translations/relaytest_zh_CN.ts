<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>GatewayForm</name>
    <message>
        <source>Network Gateway</source>
        <translation>网络网关</translation>
    </message>
    <message>
        <source>Gateway address:</source>
        <translation>网关地址：</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>LinkStatisticsForm</name>
    <message>
        <source>Link Statistics</source>
        <translation>链路统计</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>重置</translation>
    </message>
    <message>
        <source>Copy as text</source>
        <translation>复制为文本</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>No link has been opened.
</source>
        <translation>尚未打开任何链路。
</translation>
    </message>
    <message>
        <source>%1 (closed)</source>
        <translation>%1（已关闭）</translation>
    </message>
</context>
<context>
    <name>RoundTripChart</name>
    <message>
        <source>No round trips yet</source>
        <translation>尚无往返时间</translation>
    </message>
    <message>
        <source>Round trips, ms (tallest bar: %1)</source>
        <translation>往返时间，毫秒（最高柱：%1）</translation>
    </message>
</context>
<context>
    <name>TAboutForm</name>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Modbus RTU Test Program</source>
        <translation>Modbus RTU 测试程序</translation>
    </message>
    <message>
        <source>版本：%1</source>
        <translation>版本：%1</translation>
    </message>
    <message>
        <source>Web：%1</source>
        <translation>网址：%1</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>TCrcForm</name>
    <message>
        <source>CRC Calculation</source>
        <translation>CRC 计算</translation>
    </message>
    <message>
        <source>DATA：</source>
        <translation>数据：</translation>
    </message>
    <message>
        <source>CRC：</source>
        <translation>CRC：</translation>
    </message>
    <message>
        <source>Calculate</source>
        <translation>计算</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Call Modbus 0x%1 function failed!</source>
        <translation>调用 Modbus 0x%1 功能失败！</translation>
    </message>
    <message>
        <source>Failed to read device ID!</source>
        <translation>读取设备地址失败！</translation>
    </message>
    <message>
        <source>Failed to write device ID!</source>
        <translation>写入设备地址失败！</translation>
    </message>
    <message>
        <source>Query Message =&gt; %1</source>
        <translation>查询报文 =&gt; %1</translation>
    </message>
    <message>
        <source>Response Message &lt;= %1</source>
        <translation>响应报文 &lt;= %1</translation>
    </message>
    <message>
        <source>Open All Relays</source>
        <translation>打开所有继电器</translation>
    </message>
    <message>
        <source>Close All Relays</source>
        <translation>关闭所有继电器</translation>
    </message>
    <message>
        <source>Intelligence Test</source>
        <translation>智能测试</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Serial Port Settings</source>
        <translation>串口设置</translation>
    </message>
    <message>
        <source>Port Number：</source>
        <translation>端口号：</translation>
    </message>
    <message>
        <source>Baud Rate：</source>
        <translation>波特率：</translation>
    </message>
    <message>
        <source>Address：</source>
        <translation>地址：</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Working Mode：</source>
        <translation>工作模式：</translation>
    </message>
    <message>
        <source>Normal Mode</source>
        <translation>普通模式</translation>
    </message>
    <message>
        <source>Quickly Close Mode</source>
        <translation>快速闭合模式</translation>
    </message>
    <message>
        <source>Quickly Disconnect Mode</source>
        <translation>快速断开模式</translation>
    </message>
    <message>
        <source>Switching Time：</source>
        <translation>切换时间：</translation>
    </message>
    <message>
        <source>Command</source>
        <translation>命令</translation>
    </message>
    <message>
        <source>Query Message：</source>
        <translation>查询报文：</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>发送</translation>
    </message>
    <message>
        <source>Response Message：</source>
        <translation>响应报文：</translation>
    </message>
    <message>
        <source>Relay</source>
        <translation>继电器</translation>
    </message>
    <message>
        <source>Optocoupler</source>
        <translation>光耦</translation>
    </message>
    <message>
        <source>Relay%1</source>
        <translation>继电器%1</translation>
    </message>
    <message>
        <source>Optocoupler%1</source>
        <translation>光耦%1</translation>
    </message>
    <message>
        <source>File(&amp;F)</source>
        <translation>文件(&amp;F)</translation>
    </message>
    <message>
        <source>Exit(&amp;X)</source>
        <translation>退出(&amp;X)</translation>
    </message>
    <message>
        <source>Operate(&amp;O)</source>
        <translation>操作(&amp;O)</translation>
    </message>
    <message>
        <source>Read Optocoupler Status</source>
        <translation>读取光耦状态</translation>
    </message>
    <message>
        <source>Automatically Read Optocoupler Status</source>
        <translation>自动读取光耦状态</translation>
    </message>
    <message>
        <source>Tools(&amp;T)</source>
        <translation>工具(&amp;T)</translation>
    </message>
    <message>
        <source>CRC Calculation</source>
        <translation>CRC 计算</translation>
    </message>
    <message>
        <source>Link Statistics</source>
        <translation>链路统计</translation>
    </message>
    <message>
        <source>Settings(&amp;S)</source>
        <translation>设置(&amp;S)</translation>
    </message>
    <message>
        <source>Parameter Settings</source>
        <translation>参数设置</translation>
    </message>
    <message>
        <source>Adapter Echoes What It Sends</source>
        <translation>适配器回显所发数据</translation>
    </message>
    <message>
        <source>Network Gateway...</source>
        <translation>网络网关...</translation>
    </message>
    <message>
        <source>Help(&amp;H)</source>
        <translation>帮助(&amp;H)</translation>
    </message>
    <message>
        <source>About(&amp;A)</source>
        <translation>关于(&amp;A)</translation>
    </message>
    <message>
        <source>Optocoupler[%1]Open,</source>
        <translation>光耦[%1]打开,</translation>
    </message>
    <message>
        <source>Optocoupler[%1]Close,</source>
        <translation>光耦[%1]关闭,</translation>
    </message>
    <message>
        <source>Turn on the automatic scanning optocoupler input status function!</source>
        <translation>已打开自动扫描光耦输入状态功能！</translation>
    </message>
    <message>
        <source>Turn off the automatic scanning optocoupler input status function!</source>
        <translation>已关闭自动扫描光耦输入状态功能！</translation>
    </message>
    <message>
        <source>Journal stopped, the log goes on in this window only: %1</source>
        <translation>日志文件已停止，日志仅在本窗口中继续：%1</translation>
    </message>
    <message>
        <source>The log&apos;s older lines no longer come from the journal: %1</source>
        <translation>日志的较早行不再来自日志文件：%1</translation>
    </message>
    <message>
        <source>Open Journal Folder</source>
        <translation>打开日志文件夹</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Failed to connect device!</source>
        <translation>连接设备失败！</translation>
    </message>
    <message>
        <source>No serial port found: connect the board&apos;s adapter or start a virtual board</source>
        <translation>未找到串口：请连接板卡的适配器或启动虚拟板卡</translation>
    </message>
    <message>
        <source>%1: cannot use this port</source>
        <translation>%1：无法使用此端口</translation>
    </message>
    <message>
        <source>%1 had closed the connection: connected again</source>
        <translation>%1 已关闭连接：已重新连接</translation>
    </message>
    <message>
        <source>Successfully connected device!</source>
        <translation>设备连接成功！</translation>
    </message>
    <message>
        <source>Device disconnected successfully!</source>
        <translation>设备断开成功！</translation>
    </message>
    <message>
        <source>Please connect the slave device!</source>
        <translation>请先连接从站设备！</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid switching time</source>
        <translation>“%1”不是有效的切换时间</translation>
    </message>
    <message>
        <source>Turn on the relay[%1]</source>
        <translation>打开继电器[%1]</translation>
    </message>
    <message>
        <source>Turn off the relay[%1]</source>
        <translation>关闭继电器[%1]</translation>
    </message>
    <message>
        <source>Open all relays!</source>
        <translation>打开所有继电器！</translation>
    </message>
    <message>
        <source>Close all relays!</source>
        <translation>关闭所有继电器！</translation>
    </message>
</context>
<context>
    <name>TSettingForm</name>
    <message>
        <source>Parameter Settings</source>
        <translation>参数设置</translation>
    </message>
    <message>
        <source>Address：</source>
        <translation>地址：</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>boardlink</name>
    <message>
        <source>Link statistics: %1</source>
        <translation>链路统计：%1</translation>
    </message>
    <message>
        <source>Since %1 (%2 h %3 min %4 s)</source>
        <translation>自 %1 起（%2 小时 %3 分 %4 秒）</translation>
    </message>
    <message>
        <source>Requests: %1</source>
        <translation>请求：%1</translation>
    </message>
    <message>
        <source>unknown function</source>
        <translation>未知功能</translation>
    </message>
    <message>
        <source>Outcomes:</source>
        <translation>结果：</translation>
    </message>
    <message>
        <source>answered</source>
        <translation>已应答</translation>
    </message>
    <message>
        <source>time-out</source>
        <translation>超时</translation>
    </message>
    <message>
        <source>bad CRC</source>
        <translation>CRC 错误</translation>
    </message>
    <message>
        <source>exception</source>
        <translation>异常</translation>
    </message>
    <message>
        <source>exception %1: %2</source>
        <translation>异常 %1：%2</translation>
    </message>
    <message>
        <source>reply does not fit the request</source>
        <translation>应答与请求不符</translation>
    </message>
    <message>
        <source>late reply set aside</source>
        <translation>已丢弃迟到的应答</translation>
    </message>
    <message>
        <source>port error</source>
        <translation>端口错误</translation>
    </message>
    <message>
        <source>on a line that echoes</source>
        <translation>在回显线路上</translation>
    </message>
    <message>
        <source>gateway: another transaction id</source>
        <translation>网关：事务标识不符</translation>
    </message>
    <message>
        <source>gateway: connection lost</source>
        <translation>网关：连接丢失</translation>
    </message>
    <message>
        <source>gateway: connected again</source>
        <translation>网关：已重新连接</translation>
    </message>
    <message>
        <source>typed frame refused</source>
        <translation>输入的帧被拒绝</translation>
    </message>
    <message>
        <source>Round trips (ms):</source>
        <translation>往返时间（毫秒）：</translation>
    </message>
    <message>
        <source>count</source>
        <translation>次数</translation>
    </message>
    <message>
        <source>minimum</source>
        <translation>最小值</translation>
    </message>
    <message>
        <source>median</source>
        <translation>中位数</translation>
    </message>
    <message>
        <source>95th percentile</source>
        <translation>第 95 百分位</translation>
    </message>
    <message>
        <source>maximum</source>
        <translation>最大值</translation>
    </message>
</context>
<context>
    <name>check</name>
    <message>
        <source>%1: unit ids only; rates are not scanned (a gateway&apos;s line runs at the gateway&apos;s own setting)</source>
        <translation>%1：仅搜索单元标识；不搜索波特率（网关的线路按网关自身的设置运行）</translation>
    </message>
    <message>
        <source>Found a board at address %1, through the gateway, after %2 request(s). Check it with:</source>
        <translation>经网关在地址 %1 找到板卡，共 %2 次请求。检查命令：</translation>
    </message>
    <message>
        <source>Found a board at address %1, %2 baud, after %3 request(s). Check it with:</source>
        <translation>在地址 %1、%2 波特找到板卡，共 %3 次请求。检查命令：</translation>
    </message>
    <message>
        <source>No board answered on %1 (%2 requests).</source>
        <translation>%1 上没有板卡应答（%2 次请求）。</translation>
    </message>
    <message>
        <source>Try &apos;relay-board-check --help&apos; for the options.</source>
        <translation>选项见 &apos;relay-board-check --help&apos;。</translation>
    </message>
    <message>
        <source>Usage: relay-board-check [options]
Checks an eight-relay Modbus RTU board step by step and says PASS or FAIL.

Options:
  --port P       device path (/dev/ttyUSB0) or a virtual board&apos;s name; default:
                 the port the window selects (first virtual board, else the
                 first USB or ACM adapter, else the first other port); --scan
                 without it searches every port the machine has. A network
                 gateway: tcp://HOST[:PORT] (Modbus TCP, port 502 unless
                 given) or rtu+tcp://HOST:PORT (RTU frames over TCP). Given
                 more than once, the boards on those ports are checked at the
                 same time, each on its own; every line names its port
  --baud B       baud rate, one of %1 (default 9600)
  --address N    the board&apos;s slave address, 1 to 247 (default 1)
  --repeat N     run the check N times (burn-in), then print a summary
  --report FILE  write a JUnit XML report, one test case per step
  --json         print the result as JSON on standard output, instead of text
  --loopback     the board sits in the loopback fixture (relay n drives input n):
                 each input must follow its relay
  --quiet        print only the verdict
  --scan         find a board whose address or baud rate is unknown: the address
                 register at address 0, then addresses 1 to 247, at each baud rate
                 (only at --baud when it is given); prints the settings to use
  --echo         the serial adapter hands back every byte it sends; the check
                 finds that out by itself, except at a single relay write,
                 whose reply is a copy of it: this option decides there

Records (each run is kept; see also &apos;relay-board-check report --help&apos;):
  --serial TEXT  the board&apos;s serial number, as scanned from its label; spaces
                 and control characters around it are dropped; with several
                 ports one per port, comma-separated, in their order
  --serial-pattern RE
                 refuse a serial that the regular expression RE does not match
                 as a whole (a station&apos;s rule, such as &apos;SN-[0-9]{6}&apos;)
  --station S    the station&apos;s name (default: the host name)
  --operator N   who checks (default: the login name)
  --fixture F    the fixture or slot the board sits in, kept in its record
  --db FILE      the records&apos; SQLite file (default:
                 $XDG_DATA_HOME/relay-board-test/checks.sqlite)
  --db postgresql://user@host[:port]/name
                 a PostgreSQL server shared by the line&apos;s stations; the
                 password comes from PGPASSWORD or ~/.pgpass, never from here
  --no-record    keep no record of this check
  --html FILE    write a page of this check&apos;s runs, with charts

  --help         print this help and leave
  --version      print the version and leave

A record that cannot be written waits in a spool file beside the default
database and is sent by the next run that reaches the database.

Exit status: 0 every step passed (or --scan found a board), 1 a step failed (or
--scan found none), 2 the check could not run (bad option, port not opened).
With several ports: 0 every board passed, 1 a board failed or could not be
checked, 2 no board could be checked.
</source>
        <translation>用法：relay-board-check [选项]
逐步检查一块八路继电器 Modbus RTU 板，并给出 PASS 或 FAIL。

选项：
  --port P       设备路径（/dev/ttyUSB0）或虚拟板卡的名称；默认为窗口所选的
                 端口（第一个虚拟板卡，其次第一个 USB 或 ACM 适配器，再其次
                 第一个其他端口）；不带此项的 --scan 会搜索本机的所有端口。
                 网络网关：tcp://HOST[:PORT]（Modbus TCP，未指定时端口为 502）
                 或 rtu+tcp://HOST:PORT（经 TCP 传输 RTU 帧）。多次给出时，
                 这些端口上的板卡同时各自检查；每一行都注明其端口
  --baud B       波特率，取 %1 之一（默认 9600）
  --address N    板卡的从站地址，1 到 247（默认 1）
  --repeat N     运行检查 N 次（老化测试），然后打印汇总
  --report FILE  写出 JUnit XML 报告，每个步骤一个测试用例
  --json         在标准输出上以 JSON 而非文本打印结果
  --loopback     板卡位于回环夹具中（继电器 n 驱动输入 n）：
                 每个输入必须跟随其继电器
  --quiet        只打印结论
  --scan         查找地址或波特率未知的板卡：先读地址 0 处的地址寄存器，
                 再在每种波特率下（给出 --baud 时仅用该波特率）试地址 1 到 247；
                 打印应使用的设置
  --echo         串口适配器会回送其发送的每个字节；检查会自行发现这一点，
                 但单个继电器写入除外，其应答与请求完全相同：此时由本选项决定

记录（每次运行都会保存；另见 &apos;relay-board-check report --help&apos;）：
  --serial TEXT  板卡的序列号，即从标签扫描所得；去掉其前后的空格和控制字符；
                 有多个端口时每个端口一个，以逗号分隔，按端口顺序
  --serial-pattern RE
                 拒绝不能被正则表达式 RE 整体匹配的序列号
                 （工位的规则，例如 &apos;SN-[0-9]{6}&apos;）
  --station S    工位名称（默认：主机名）
  --operator N   检查人员（默认：登录名）
  --fixture F    板卡所在的夹具或插槽，记入其记录
  --db FILE      记录的 SQLite 文件（默认：
                 $XDG_DATA_HOME/relay-board-test/checks.sqlite）
  --db postgresql://user@host[:port]/name
                 产线各工位共用的 PostgreSQL 服务器；密码取自 PGPASSWORD
                 或 ~/.pgpass，绝不从这里给出
  --no-record    不记录本次检查
  --html FILE    写出本次检查各次运行的网页，附图表

  --help         打印本帮助并退出
  --version      打印版本并退出

无法写入的记录会暂存在默认数据库旁的缓存文件中，由下一次能连上数据库的运行发送。

退出状态：0 每个步骤都通过（或 --scan 找到了板卡），1 有步骤失败（或 --scan
未找到），2 检查无法运行（选项错误、端口未打开）。有多个端口时：0 每块板卡
都通过，1 有板卡失败或无法检查，2 没有任何板卡能够检查。
</translation>
    </message>
    <message>
        <source>Usage: relay-board-check report [options]
Prints what the records of the checks add up to: runs, distinct boards, first-pass
and final yield (a burn-in is one check of its board, passed only when all its
runs passed), failures by step (boards, by the first step they failed), the
slowest steps by median round trip and, with --serial, that board&apos;s history.

Options:
  --db FILE|postgresql://user@host[:port]/name
                 the records to read (default: the check&apos;s default file)
  --since DATE   runs started on DATE (yyyy-mm-dd, UTC) or later
  --until DATE   runs started on DATE or earlier
  --station S    only the runs of station S
  --serial SN    only board SN&apos;s runs, and its history
  --no-burn-in   leave the burn-ins out: the production yield alone
  --html FILE    also write the report as a page with charts, which opens offline
  --help         print this help and leave

Exit status: 0 the report was made, 2 it could not be (bad option, no records).
</source>
        <translation>用法：relay-board-check report [选项]
打印检查记录的汇总：运行次数、不同板卡数、一次通过率和最终良率（一次老化测试
算作其板卡的一次检查，仅当其所有运行都通过时才算通过）、按步骤的失败（按板卡
首个失败的步骤统计）、按往返时间中位数最慢的步骤，以及给出 --serial 时该板卡
的历史。

选项：
  --db FILE|postgresql://user@host[:port]/name
                 要读取的记录（默认：检查的默认文件）
  --since DATE   在 DATE（yyyy-mm-dd，UTC）或之后开始的运行
  --until DATE   在 DATE 或之前开始的运行
  --station S    仅工位 S 的运行
  --serial SN    仅板卡 SN 的运行及其历史
  --no-burn-in   不计老化测试：仅生产良率
  --html FILE    同时把报告写成附图表的网页，可离线打开
  --help         打印本帮助并退出

退出状态：0 报告已生成，2 无法生成（选项错误、没有记录）。
</translation>
    </message>
    <message>
        <source>--port needs a port</source>
        <translation>--port 需要一个端口</translation>
    </message>
    <message>
        <source>--port %1 is given twice</source>
        <translation>--port %1 给出了两次</translation>
    </message>
    <message>
        <source>--baud %1: not one of %2</source>
        <translation>--baud %1：不是 %2 之一</translation>
    </message>
    <message>
        <source>--address %1: not a slave address from 1 to 247</source>
        <translation>--address %1：不是 1 到 247 之间的从站地址</translation>
    </message>
    <message>
        <source>--repeat %1: not a count of 1 or more</source>
        <translation>--repeat %1：不是 1 或更大的次数</translation>
    </message>
    <message>
        <source>--report needs a file name</source>
        <translation>--report 需要一个文件名</translation>
    </message>
    <message>
        <source>an empty value is not allowed</source>
        <translation>不允许空值</translation>
    </message>
    <message>
        <source>--serial: no serial number in it (only spaces, or a control character)</source>
        <translation>--serial：其中没有序列号（只有空格或控制字符）</translation>
    </message>
    <message>
        <source>--serial-pattern %1: not a regular expression: %2</source>
        <translation>--serial-pattern %1：不是正则表达式：%2</translation>
    </message>
    <message>
        <source>report: unknown option &apos;%1&apos;</source>
        <translation>report：未知选项“%1”</translation>
    </message>
    <message>
        <source>report: %1 needs a value</source>
        <translation>report：%1 需要一个值</translation>
    </message>
    <message>
        <source>report: %1 %2: not a date of the form yyyy-mm-dd</source>
        <translation>report：%1 %2：不是 yyyy-mm-dd 格式的日期</translation>
    </message>
    <message>
        <source>report: --serial: no serial number in it</source>
        <translation>report：--serial：其中没有序列号</translation>
    </message>
    <message>
        <source>report: --until %1 is before --since %2</source>
        <translation>report：--until %1 早于 --since %2</translation>
    </message>
    <message>
        <source>%1 needs a value</source>
        <translation>%1 需要一个值</translation>
    </message>
    <message>
        <source>%1 takes no value</source>
        <translation>%1 不接受值</translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation>未知选项“%1”</translation>
    </message>
    <message>
        <source>--scan finds the board; it takes neither --repeat, --loopback nor --report</source>
        <translation>--scan 用于查找板卡；不能与 --repeat、--loopback 或 --report 同用</translation>
    </message>
    <message>
        <source>--no-record and --db exclude each other</source>
        <translation>--no-record 与 --db 互斥</translation>
    </message>
    <message>
        <source>--serial: a port&apos;s serial number is missing (only spaces, or a control character)</source>
        <translation>--serial：某个端口的序列号缺失（只有空格或控制字符）</translation>
    </message>
    <message>
        <source>--serial gives %1 serials for %2 ports: one per port, comma-separated, in the order of the ports</source>
        <translation>--serial 为 %2 个端口给出了 %1 个序列号：应每个端口一个，以逗号分隔，按端口顺序</translation>
    </message>
    <message>
        <source>--serial-pattern: this station needs a --serial</source>
        <translation>--serial-pattern：本工位需要 --serial</translation>
    </message>
    <message>
        <source>--serial %1: does not match --serial-pattern %2</source>
        <translation>--serial %1：不匹配 --serial-pattern %2</translation>
    </message>
    <message>
        <source>PASS  %1 steps passed in %2 s</source>
        <translation>PASS  %1 个步骤在 %2 秒内通过</translation>
    </message>
    <message>
        <source>FAIL  steps skipped</source>
        <translation>FAIL  步骤被跳过</translation>
    </message>
    <message>
        <source>FAIL  %1 of %2 steps failed: %3</source>
        <translation>FAIL  %2 个步骤中 %1 个失败：%3</translation>
    </message>
    <message>
        <source>PASS  all %1 runs passed</source>
        <translation>PASS  全部 %1 次运行通过</translation>
    </message>
    <message>
        <source>FAIL  %1 of %2 runs failed</source>
        <translation>FAIL  %2 次运行中 %1 次失败</translation>
    </message>
    <message>
        <source>Runs: %1, passed: %2, failed: %3</source>
        <translation>运行：%1，通过：%2，失败：%3</translation>
    </message>
    <message>
        <source>Failures per step: %1</source>
        <translation>各步骤失败次数：%1</translation>
    </message>
    <message>
        <source>none</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Requests: %1, time-outs: %2, CRC errors: %3, exceptions: %4, other failures: %5</source>
        <translation>请求：%1，超时：%2，CRC 错误：%3，异常：%4，其他失败：%5</translation>
    </message>
    <message>
        <source>Response time: min %1, median %2, max %3</source>
        <translation>响应时间：最小 %1，中位数 %2，最大 %3</translation>
    </message>
    <message>
        <source>Response time: no answer</source>
        <translation>响应时间：无应答</translation>
    </message>
    <message>
        <source>LINE  the serial adapter echoes every byte sent; the check read past the echo</source>
        <translation>LINE  串口适配器回送所发的每个字节；检查已跳过回显</translation>
    </message>
</context>
<context>
    <name>core</name>
    <message>
        <source>&apos;%1&apos; is not a valid integer value</source>
        <translation>“%1”不是有效的整数值</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a gateway address: %2; write %3</source>
        <translation>“%1”不是网关地址：%2；请写成 %3</translation>
    </message>
    <message>
        <source>tcp://HOST[:PORT] for Modbus TCP (port 502 unless given) or rtu+tcp://HOST:PORT for RTU frames over TCP, an IPv6 address in brackets (tcp://[::1]:1502)</source>
        <translation>Modbus TCP 写作 tcp://主机[:端口]（未指定时端口为 502），经 TCP 传输 RTU 帧写作 rtu+tcp://主机:端口，IPv6 地址放在方括号中（tcp://[::1]:1502）</translation>
    </message>
    <message>
        <source>no kind of gateway is called &quot;%1&quot;</source>
        <translation>没有名为“%1”的网关类型</translation>
    </message>
    <message>
        <source>it has no tcp:// or rtu+tcp:// in front</source>
        <translation>开头没有 tcp:// 或 rtu+tcp://</translation>
    </message>
    <message>
        <source>the host is missing</source>
        <translation>缺少主机</translation>
    </message>
    <message>
        <source>only a host and a port may follow the &quot;://&quot;</source>
        <translation>“://”之后只能是主机和端口</translation>
    </message>
    <message>
        <source>the &quot;[&quot; has no &quot;]&quot;</source>
        <translation>“[”没有对应的“]”</translation>
    </message>
    <message>
        <source>&quot;%1&quot; in brackets is not an IPv6 address</source>
        <translation>方括号中的“%1”不是 IPv6 地址</translation>
    </message>
    <message>
        <source>a &quot;:&quot; and the port must follow the &quot;]&quot;</source>
        <translation>“]”之后必须是“:”和端口</translation>
    </message>
    <message>
        <source>an IPv6 address goes in brackets</source>
        <translation>IPv6 地址须放在方括号中</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is neither a host name nor an IPv4 address</source>
        <translation>“%1”既不是主机名也不是 IPv4 地址</translation>
    </message>
    <message>
        <source>the port after &quot;:&quot; is missing</source>
        <translation>缺少“:”之后的端口</translation>
    </message>
    <message>
        <source>the port &quot;%1&quot; is not a number from 1 to 65535</source>
        <translation>端口“%1”不是 1 到 65535 之间的数字</translation>
    </message>
    <message>
        <source>RTU over TCP has no usual port, so give one</source>
        <translation>TCP 上的 RTU 没有默认端口，请指定端口</translation>
    </message>
</context>
<context>
    <name>logview::Control</name>
    <message>
        <source>&amp;Copy</source>
        <translation>复制(&amp;C)</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>全选</translation>
    </message>
    <message>
        <source>Save As…</source>
        <translation>另存为…</translation>
    </message>
</context>
<context>
    <name>logview::Saver</name>
    <message>
        <source>Save As</source>
        <translation>另存为</translation>
    </message>
    <message>
        <source>Text files (*.txt)</source>
        <translation>文本文件 (*.txt)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>所有文件 (*)</translation>
    </message>
    <message>
        <source>Cannot save the log to %1: %2</source>
        <translation>无法将日志保存到 %1：%2</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Tests an eight-channel relay board that is a Modbus RTU slave on a serial line:
switch its relays, read its inputs, change its address and send typed frames.</source>
        <translation>测试作为串行线路上 Modbus RTU 从站的八路继电器板：
切换继电器、读取输入、修改地址并发送手工输入的帧。</translation>
    </message>
    <message>
        <source>Keep no journal file of the event log. By default every line the log shows is also written to %1, one file per run.</source>
        <translation>不保存事件日志的日志文件。默认情况下，日志显示的每一行也会写入 %1，每次运行一个文件。</translation>
    </message>
    <message>
        <source>Unexpected argument &apos;%1&apos;.</source>
        <translation>意外的参数“%1”。</translation>
    </message>
</context>
<context>
    <name>program</name>
    <message>
        <source>ZEMORA(ZM) Modbus RTU Test Program</source>
        <translation>ZEMORA(ZM) Modbus RTU 测试程序</translation>
    </message>
    <message>
        <source>ZEMORA(ZM) Modbus RTU Test Program V1.0</source>
        <translation>ZEMORA(ZM) Modbus RTU 测试程序 V1.0</translation>
    </message>
</context>
<context>
    <name>station</name>
    <message>
        <source>Try &apos;relay-board-station --help&apos;.</source>
        <translation>请尝试 &apos;relay-board-station --help&apos;。</translation>
    </message>
    <message>
        <source>Slot %1</source>
        <translation>工位 %1</translation>
    </message>
    <message>
        <source>%1 needs a value</source>
        <translation>%1 需要一个值</translation>
    </message>
    <message>
        <source>%1 is the command-line check&apos;s option; the station takes a port per slot (--slot NAME=PORT) and each board&apos;s serial from its scan</source>
        <translation>%1 是命令行检测的选项；工位为每个工位使用一个端口（--slot NAME=PORT），每块电路板的序列号来自扫描</translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation>未知选项 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>no slot: give each fixture slot&apos;s port with --slot NAME=PORT, or a station file with --station-file FILE</source>
        <translation>没有工位：请用 --slot NAME=PORT 指定每个测试工位的端口，或用 --station-file FILE 指定工位文件</translation>
    </message>
    <message>
        <source>%1 slots: a station has at most %2</source>
        <translation>%1 个工位：一个工位站最多 %2 个</translation>
    </message>
    <message>
        <source>slot &apos;%1&apos;: a slot&apos;s name cannot be empty or hold control characters</source>
        <translation>工位 &apos;%1&apos;：工位名称不能为空，也不能包含控制字符</translation>
    </message>
    <message>
        <source>slot %1: no port given</source>
        <translation>工位 %1：未指定端口</translation>
    </message>
    <message>
        <source>two slots are named %1</source>
        <translation>两个工位同名 %1</translation>
    </message>
    <message>
        <source>two slots use the port %1</source>
        <translation>两个工位使用同一端口 %1</translation>
    </message>
    <message>
        <source>slot %1: %2</source>
        <translation>工位 %1：%2</translation>
    </message>
    <message>
        <source>--serial-pattern %1: not a regular expression: %2</source>
        <translation>--serial-pattern %1：不是正则表达式：%2</translation>
    </message>
    <message>
        <source>--station-file %1: no such file can be read</source>
        <translation>--station-file %1：无法读取该文件</translation>
    </message>
    <message>
        <source>%1: not a station file (INI)</source>
        <translation>%1：不是工位文件（INI）</translation>
    </message>
    <message>
        <source>Usage: relay-board-station [options]
A window for a production station: up to eight fixture slots, each a port of
its own. Scan a board&apos;s serial number (or type it, then Enter) and its check
starts in the slot marked &quot;next scan&quot;; each slot shows its progress, then PASS
or FAIL with the failed steps, until the next serial is scanned into it.

Slots:
  --slot NAME=PORT  a fixture slot and its port: a device path, a virtual
                    board&apos;s name, tcp://HOST[:PORT] or rtu+tcp://HOST:PORT;
                    once per slot, in order, at most 8 (--slot PORT names it
                    &quot;Slot N&quot;)
  --station-file FILE
                    read the slots and the options below from FILE (INI:
                    [station] name, db, baud, address, serial-pattern,
                    loopback, echo, no-record; [slots] size, 1\name,
                    1\port, ...); the command line wins over it

The check&apos;s options, as relay-board-check takes them:
  --baud B          the boards&apos; baud rate (default 9600)
  --address N       the boards&apos; slave address (default 1)
  --loopback        the fixture wires relay n to input n
  --echo            the adapters hand back every byte they send
  --serial-pattern RE
                    refuse a serial that RE does not match as a whole
  --station S       the station&apos;s name in the records (default: the host name)
  --operator N      who checks (default: the login name; Ctrl+O in the window)
  --db FILE | --db postgresql://user@host[:port]/name
                    the records (default: the check&apos;s SQLite file); the
                    password comes from PGPASSWORD or ~/.pgpass
  --no-record       keep no record

  --help            print this help and leave
  --version         print the version and leave

Without --station-file the program keeps what it was given in
%1
and starts with it next time. The operator is never kept: each start takes
--operator or the login name.

Keys: Enter starts the scanned serial; Ctrl+1 ... Ctrl+8 choose the slot for the
next scan; Esc stops every run in hand (relays off, the run kept as aborted);
F5 reads today&apos;s figures again; Ctrl+O changes the operator.
</source>
        <translation>用法：relay-board-station [选项]
生产工位窗口：最多八个测试工位，每个工位使用自己的端口。扫描电路板的序列号
（或输入后按 Enter），其检测即在标有“下一次扫描”的工位开始；每个工位显示
进度，然后显示 PASS 或 FAIL 及失败的步骤，直到下一个序列号扫入该工位。

工位：
  --slot NAME=PORT  一个测试工位及其端口：设备路径、虚拟电路板名称、
                    tcp://HOST[:PORT] 或 rtu+tcp://HOST:PORT；每个工位一次，
                    按顺序，最多 8 个（--slot PORT 将其命名为 &quot;Slot N&quot;）
  --station-file FILE
                    从 FILE 读取工位及下列选项（INI：
                    [station] name, db, baud, address, serial-pattern,
                    loopback, echo, no-record；[slots] size, 1\name,
                    1\port, ...）；命令行优先

检测的选项，与 relay-board-check 相同：
  --baud B          电路板的波特率（默认 9600）
  --address N       电路板的从站地址（默认 1）
  --loopback        测试夹具将继电器 n 接到输入 n
  --echo            适配器回送其发送的每个字节
  --serial-pattern RE
                    拒绝不能被 RE 完整匹配的序列号
  --station S       记录中的工位名称（默认：主机名）
  --operator N      检测人员（默认：登录名；窗口中按 Ctrl+O）
  --db FILE | --db postgresql://user@host[:port]/name
                    记录（默认：检测的 SQLite 文件）；密码来自
                    PGPASSWORD 或 ~/.pgpass
  --no-record       不保存记录

  --help            显示此帮助并退出
  --version         显示版本并退出

未使用 --station-file 时，程序将所给设置保存在
%1
并在下次启动时使用。操作员从不保存：每次启动使用 --operator 或登录名。

按键：Enter 开始检测扫描的序列号；Ctrl+1 ... Ctrl+8 选择下一次扫描的工位；
Esc 停止所有进行中的运行（继电器关闭，运行记为中止）；F5 重新读取今日统计；
Ctrl+O 更换操作员。
</translation>
    </message>
</context>
<context>
    <name>station::SlotView</name>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>failed steps not listed: %1</source>
        <translation>未列出的失败步骤：%1</translation>
    </message>
    <message>
        <source>steps skipped, since they cannot run without an answer: %1</source>
        <translation>已跳过的步骤（没有应答便无法执行）：%1</translation>
    </message>
    <message>
        <source>%1 of %2 steps failed:</source>
        <translation>%2 个步骤中有 %1 个失败：</translation>
    </message>
    <message>
        <source>Fixture slot on port %1</source>
        <translation>端口 %1 上的测试工位</translation>
    </message>
    <message>
        <source>▶ Next scan</source>
        <translation>▶ 下一次扫描</translation>
    </message>
    <message>
        <source>%1 takes the next scan</source>
        <translation>%1 接收下一次扫描</translation>
    </message>
    <message>
        <source>%v of %m steps</source>
        <translation>%v / %m 步</translation>
    </message>
    <message>
        <source>%1: progress</source>
        <translation>%1：进度</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Stop %1</source>
        <translation>停止 %1</translation>
    </message>
    <message>
        <source>Ready: scan a board&apos;s serial number</source>
        <translation>就绪：请扫描电路板的序列号</translation>
    </message>
    <message>
        <source>No adapter: %1 is not there. Plug it in; the slot is ready again as soon as it is back.</source>
        <translation>无适配器：%1 不存在。请插上它；适配器恢复后此工位即可再次使用。</translation>
    </message>
    <message>
        <source>%1: board %2</source>
        <translation>%1：电路板 %2</translation>
    </message>
    <message>
        <source>Opening the port</source>
        <translation>正在打开端口</translation>
    </message>
    <message>
        <source>Checking</source>
        <translation>正在检测</translation>
    </message>
    <message>
        <source>Step %1 of %2: %3 failed</source>
        <translation>第 %1/%2 步：%3 失败</translation>
    </message>
    <message>
        <source>Step %1 of %2: %3</source>
        <translation>第 %1/%2 步：%3</translation>
    </message>
    <message>
        <source>Stopping: switching every relay off</source>
        <translation>正在停止：关闭所有继电器</translation>
    </message>
    <message>
        <source>NOT CHECKED</source>
        <translation>未检测</translation>
    </message>
    <message>
        <source>The port could not be opened: %1</source>
        <translation>无法打开端口：%1</translation>
    </message>
    <message>
        <source>PASS</source>
        <translation>PASS</translation>
    </message>
    <message>
        <source>All %1 steps passed in %2 s</source>
        <translation>全部 %1 个步骤通过，用时 %2 秒</translation>
    </message>
    <message>
        <source>FAIL</source>
        <translation>FAIL</translation>
    </message>
    <message>
        <source>NO VERDICT</source>
        <translation>无结论</translation>
    </message>
    <message>
        <source>The adapter went away during the check; the run is kept as aborted. Scan the board again once the adapter is back.</source>
        <translation>检测过程中适配器丢失；本次运行记为中止。适配器恢复后请重新扫描该电路板。</translation>
    </message>
    <message>
        <source>STOPPED</source>
        <translation>已停止</translation>
    </message>
    <message>
        <source>Stopped after step %1 of %2: every relay is off and the run is kept as aborted.</source>
        <translation>在第 %1/%2 步后停止：所有继电器已关闭，本次运行记为中止。</translation>
    </message>
    <message>
        <source>Done: scan the next board&apos;s serial number</source>
        <translation>完成：请扫描下一块电路板的序列号</translation>
    </message>
    <message>
        <source>%1: no verdict yet</source>
        <translation>%1：尚无结论</translation>
    </message>
    <message>
        <source>%1: %2, board %3</source>
        <translation>%1：%2，电路板 %3</translation>
    </message>
    <message>
        <source>%1: details</source>
        <translation>%1：详细信息</translation>
    </message>
</context>
<context>
    <name>station::StationWindow</name>
    <message>
        <source>Relay board station %1</source>
        <translation>继电器板测试工位 %1</translation>
    </message>
    <message>
        <source>Enter: start the scanned serial  ·  Ctrl+1 … Ctrl+%1: choose the slot  ·  Esc: stop every run  ·  F5: today&apos;s figures  ·  Ctrl+O: operator</source>
        <translation>Enter：开始检测扫描的序列号  ·  Ctrl+1 … Ctrl+%1：选择工位  ·  Esc：停止所有运行  ·  F5：今日统计  ·  Ctrl+O：操作员</translation>
    </message>
    <message>
        <source>Records: %1</source>
        <translation>记录：%1</translation>
    </message>
    <message>
        <source>Station %1</source>
        <translation>工位 %1</translation>
    </message>
    <message>
        <source>Today&apos;s figures: reading the records</source>
        <translation>今日统计：正在读取记录</translation>
    </message>
    <message>
        <source>Records: none are kept (--no-record)</source>
        <translation>记录：不保存（--no-record）</translation>
    </message>
    <message>
        <source>Today&apos;s figures: none without records</source>
        <translation>今日统计：无记录则无统计</translation>
    </message>
    <message>
        <source>&amp;Operator:</source>
        <translation>操作员(&amp;O)：</translation>
    </message>
    <message>
        <source>Operator</source>
        <translation>操作员</translation>
    </message>
    <message>
        <source>Scan or type a serial number, then Enter</source>
        <translation>扫描或输入序列号，然后按 Enter</translation>
    </message>
    <message>
        <source>&amp;Serial number:</source>
        <translation>序列号(&amp;S)：</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>序列号</translation>
    </message>
    <message>
        <source>No serial number in what was scanned (only spaces, or a control character).</source>
        <translation>扫描内容中没有序列号（只有空格或控制字符）。</translation>
    </message>
    <message>
        <source>%1 is not a serial number of this station (%2).</source>
        <translation>%1 不是本工位的序列号（%2）。</translation>
    </message>
    <message>
        <source>%1 is already being checked in %2.</source>
        <translation>%1 已在 %2 中检测。</translation>
    </message>
    <message>
        <source>Type the operator&apos;s name first (Ctrl+O).</source>
        <translation>请先输入操作员姓名（Ctrl+O）。</translation>
    </message>
    <message>
        <source>Every slot is busy or without its adapter: %1 was not started.</source>
        <translation>所有工位均忙或无适配器：%1 未开始。</translation>
    </message>
    <message>
        <source>%1 is still checking %2: wait for its verdict, or choose another slot (Ctrl+1 … Ctrl+%3).</source>
        <translation>%1 仍在检测 %2：请等待结论，或选择其他工位（Ctrl+1 … Ctrl+%3）。</translation>
    </message>
    <message>
        <source>%1 has no adapter (%2): plug it in, or choose another slot.</source>
        <translation>%1 没有适配器（%2）：请插上，或选择其他工位。</translation>
    </message>
    <message>
        <source>%1 started in %2.</source>
        <translation>%1 已在 %2 中开始。</translation>
    </message>
    <message>
        <source>The next scan goes to %1.</source>
        <translation>下一次扫描进入 %1。</translation>
    </message>
    <message>
        <source>Stopping every run: the relays go off.</source>
        <translation>正在停止所有运行：继电器关闭。</translation>
    </message>
    <message>
        <source>Today&apos;s figures cannot be read: %1</source>
        <translation>无法读取今日统计：%1</translation>
    </message>
    <message>
        <source>first-pass yield %1 % (%2 of %3 boards)</source>
        <translation>一次通过率 %1 %（%3 块电路板中 %2 块）</translation>
    </message>
    <message>
        <source>first-pass yield: no board has a verdict yet</source>
        <translation>一次通过率：尚无电路板有结论</translation>
    </message>
    <message>
        <source>Today — runs: %1, passed: %2, failed: %3, aborted or still running: %4; %5</source>
        <translation>今天 — 运行：%1，通过：%2，失败：%3，中止或仍在运行：%4；%5</translation>
    </message>
</context>
</TS>
